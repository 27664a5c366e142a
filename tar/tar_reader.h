// TarReader: walks the tar archive inside a compressed tar's decoded stream, one header
// block at a time, and turns each entry into a list item. It also serves the three
// direct-access operations TarOpen, TarGetListItem and TarClose.
//
// Some entries only describe the entry behind them and are never listed: GNU long names
// ("././@LongLink", the name as data; of type 'K' it is the link target instead) and pax
// extended headers (type 'x', or 'X' as old Solaris tars write it, for the next entry,
// 'g' for every later one). What they say wins over the entry's own header fields, and a
// pax value wins over a GNU long name or long link, as GNU tar has it. Of several long
// names, long links or 'x' headers in front of one entry the last one counts. A GNU
// volume label ('V') names the archive and is not listed either.
//
// Headers are read as GNU tar and bsdtar read them, so that an odd header costs that
// header and never the entries behind it: an old GNU sparse header ('S') brings its
// extension blocks, which come before its data; pax records are streamed, and a damaged
// one is dropped (see pax_records.h); a checksum summed over signed bytes is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/host.h"
#include "host/records.h"
#include "tar/format.h"
#include "tar/pax_records.h"
#include "tar/sparse_map.h"
#include "tar/tar_header.h"
#include "tar/tar_stream.h"

namespace gzfmt::tar {

// What reading one entry came to.
enum class EntryResult {
  kEntry,      // an entry was read
  kEnd,        // the end of the archive: a block of zeros, or the end of the stream
  kBadHeader,  // a header that is damaged, cut short, or names nothing
  kReadError,  // the stream failed
};

// A pax header's data is read through a buffer of this size, whatever its length.
inline constexpr uint32_t kPaxReadPiece = 4096;

class TarReader {
 public:
  TarReader(const host::Host& host, TarStream& stream) : host_(host), stream_(stream) {}
  TarReader(const TarReader&) = delete;
  TarReader& operator=(const TarReader&) = delete;

  // Starts a walk: resets the stream and puts the next header at position 0. Every
  // reset of the stream for the tar layer goes through here.
  void BeginWalk();
  // Drains and releases the stream. The walk is over: entries are not read again until
  // the next BeginWalk.
  void EndWalk();

  // 1 when block (the bytes the host read from the file's start) passes CheckTarHeader
  // and the walk was started, else 0. The check is strict unless the file name ends in
  // ".tar" (any case).
  int32_t TarOpen(const char* path, std::span<const uint8_t> block);
  // Writes "TAR" as the format name, ends the walk and returns 0.
  int32_t TarClose(host::ArcInfoRef info);

  // Reads the next entry into item. Only a block of zeros (or
  // the end of the stream) is the end; a header that holds anything else but gives the
  // entry no name is a bad header. A block that the stream delivers short (1 to 511
  // bytes) is the end when all that arrived is zero, else a bad header. Writes the item's name,
  // unpacked and packed size, attributes and time, and nothing else (a link, '1' or '2',
  // is listed with size 0, an old GNU sparse entry with the file's real size); after a result
  // other than kEntry the item holds nothing of use. That result ends the walk: later
  // calls return it again without reading, until the next BeginWalk.
  EntryResult ReadTarEntry(host::ListItemRef item);

  // Counts the walks begun, so that whoever began one can tell whether another has
  // begun since (and the stream is no longer the one it started).
  uint64_t WalkNumber() const { return walk_number_; }

  // What the extraction reads right after each entry.
  uint64_t NextHeaderPosition() const { return next_header_; }
  // The target of a hard or symbolic link entry ('1' or '2'); empty for other entries.
  const char* LinkTarget() const { return link_target_; }
  // Whether the name of the entry listed last, and its link target, fit the 1023 bytes
  // and the zero that an item's name has. When a pax record or GNU long name gives a
  // longer one, the item (or LinkTarget) holds its first 1023 bytes, for the listing to
  // show; that start may be another entry's whole name, so it must not be used as a path.
  bool NameFits() const { return name_fits_; }
  bool LinkTargetFits() const { return link_target_fits_; }
  // The low twelve bits of the mode field of the entry listed last (permission, set-ID
  // and sticky bits), as its ustar header stores them; a pax record does not change them.
  uint32_t Mode() const { return mode_; }
  // The type flag of the entry listed last, whatever its value (not that of the long-name
  // or pax entries in front of it).
  uint8_t TypeFlag() const { return type_flag_; }
  // How many bytes of entry data follow the header of the entry listed last (and, for
  // an old GNU sparse entry, its extension blocks, which the reader has read): its size,
  // except for a link ('1' or '2'), which has none to extract whatever its size says. An
  // extraction copies this many, even for a link without a target that it writes as a
  // file. A hard link that a pax header describes may still carry data, as pax allows
  // and bsdtar reads it: the next header lies behind that data, and it is passed over.
  uint64_t DataLength() const { return data_length_; }
  // For a sparse entry (an old GNU 'S' header, or GNU's pax sparse records): where the
  // DataLength bytes go in the file, which is as long as the size listed. Null for any
  // other entry.
  const SparseMap* Sparse() const { return sparse_ ? &sparse_map_ : nullptr; }
  // The modification time of the entry listed last, in Unix seconds as stored.
  int64_t EntrySeconds() const { return entry_seconds_; }
  // Writes an entry's time into item as a listing does (through the host's DOS time), so
  // that an entry described again from what was kept lists and extracts the same.
  void SetEntryTime(host::ListItemRef item, int64_t unix_seconds) const;

 private:
  struct EntryMetadata;

  // Reads the next entry, following the long-name and pax entries in front of it.
  EntryResult ReadEntry(host::ListItemRef item);
  // Reads the header block at the next-header position into block; kEntry when it
  // is a header, with *position where it starts.
  EntryResult ReadHeaderBlock(std::span<uint8_t, kBlockSize> block, uint64_t* position);
  // Reads the data of a long-name or pax entry into metadata (a 'g' header's into the
  // global settings) and moves the next-header position past it.
  EntryResult ReadMetadata(const HeaderBlock& header, uint64_t position, EntryMetadata& metadata);
  // Reads the first part of a long-name entry's data (at most 1023 bytes) as text; *fits
  // tells whether that was all of the text.
  EntryResult ReadLongText(uint64_t size, char (&text)[host::kPathCapacity], bool* fits);
  // Streams a pax header's data through the record parser into settings. A damaged
  // record costs only itself (or, when its framing breaks, the records behind it).
  // An 'x' header's GNU sparse map records go to sparse_map when it is given.
  EntryResult ReadPaxRecords(uint64_t size, PaxSettings& settings, SparseMap* sparse_map = nullptr);
  // Reads the next block of an entry's header part (extension blocks, a sparse map):
  // kEntry when it came whole, kReadError when the stream failed, kEnd when it ended.
  EntryResult ReadBlockOfEntry(std::span<uint8_t, kBlockSize> block);
  // Reads the extension blocks that follow an old GNU sparse header while the flag in
  // the last block read says that another follows; *blocks counts them. The pairs of the
  // header and of the blocks go to sparse_map_; a malformed one makes the header bad.
  EntryResult ReadSparseExtensions(const HeaderBlock& header, uint64_t* blocks);
  // Reads the map at the start of a pax 1.0 sparse entry's data (the stream stands
  // there) into sparse_map_, at most data_size bytes of it; *map_bytes tells how many.
  EntryResult ReadSparseDataMap(uint64_t data_size, uint64_t* map_bytes);
  // Makes the entry just described a sparse one, when its header or pax records (what
  // its 'x' header said, null without one) say it is: its real size and map (its name is
  // chosen with every other entry's). *data_length comes in as the stored data and goes
  // out as the part of it that the map places (a pax 1.0 map takes the rest); *listed
  // becomes the real size. kEntry also for an entry that is not sparse.
  EntryResult DescribeSparse(const HeaderBlock& header, const PaxSparse* pax_records,
                             uint64_t* data_length, uint64_t* listed);
  // Writes the entry whose header is given into item, with what metadata says about it,
  // and moves the next-header position past its data.
  EntryResult DescribeEntry(const HeaderBlock& header, uint64_t position,
                            const EntryMetadata& metadata, host::ListItemRef item);
  // Moves the next-header position past data_length bytes behind the header at position;
  // false, with nothing moved, when that would pass the largest stream position.
  bool SkipData(uint64_t position, uint64_t data_length);

  const host::Host& host_;
  TarStream& stream_;

  // Stream position of the header being read, and of the next one once it is read.
  uint64_t next_header_ = 0;
  char link_target_[host::kPathCapacity] = {};
  uint8_t type_flag_ = 0;
  uint32_t mode_ = 0;
  uint64_t data_length_ = 0;
  int64_t entry_seconds_ = 0;
  bool name_fits_ = true;
  bool link_target_fits_ = true;
  // The records of the 'g' headers read so far in this walk.
  PaxSettings globals_;
  // The map of the entry listed last, when it is sparse; the map records of its 'x'
  // header while it is being read.
  SparseMap sparse_map_;
  bool sparse_ = false;
  // kEntry while a walk goes on; otherwise the result that ended it. No walk runs
  // before the first BeginWalk.
  EntryResult walk_result_ = EntryResult::kEnd;
  uint64_t walk_number_ = 0;
};

}  // namespace gzfmt::tar
