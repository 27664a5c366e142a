// TarReader: walks the tar archive inside a compressed tar's decoded stream, one header
// block at a time, and turns each entry into a list item. It also serves the three
// direct-access operations TarOpen, TarGetListItem and TarClose.
//
// Some entries only describe the entry behind them and are never listed: GNU long names
// ("././@LongLink", the name as data; of type 'K' it is the link target instead) and pax
// extended headers (type 'x' for the next entry, 'g' for every later one). What they say
// wins over the entry's own header fields, and a pax value wins over a GNU long name or
// long link, as GNU tar has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "host/host.h"
#include "host/records.h"
#include "tar/format.h"
#include "tar/pax_records.h"
#include "tar/tar_header.h"
#include "tar/tar_stream.h"

namespace gzfmt::tar {

// What reading one entry came to.
enum class EntryResult {
  kEntry,      // an entry was read
  kEnd,        // the end of the archive: a block of zeros, or the end of the stream
  kBadHeader,  // a header that is damaged, cut short, or names nothing
  kReadError,  // the stream failed, or a pax header's data found no memory
};

// Memory from the heap, or null when there is none; never throws.
std::unique_ptr<uint8_t[]> AllocateFromHeap(size_t size);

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
  // unpacked and packed size, attributes and time, and nothing else; after a result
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
  // How many bytes of data follow the header of the entry listed last: its size, except
  // for a link ('1' or '2'), which stores none whatever its size says (as GNU tar reads
  // it). An extraction copies this many, even for a link without a target that it writes
  // as a file, so that it never takes the headers behind such a link for its data.
  uint64_t DataLength() const { return data_length_; }

  // Where the data of a pax header is read to: null when the memory cannot be had. The
  // walk then ends with kReadError, after ShowError(kOutOfMemory): the archive is
  // not at fault. Tests give one that fails.
  using DataAllocator = std::unique_ptr<uint8_t[]> (*)(size_t size);
  void SetDataAllocator(DataAllocator allocate) { allocate_ = allocate; }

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
  // Reads a pax header's data whole and parses its records into settings.
  EntryResult ReadPaxRecords(uint64_t size, PaxSettings& settings);
  // Writes the entry whose header is given into item, with what metadata says about it,
  // and moves the next-header position past its data.
  EntryResult DescribeEntry(const HeaderBlock& header, uint64_t position,
                            const EntryMetadata& metadata, host::ListItemRef item);
  void SetEntryTime(host::ListItemRef item, int64_t unix_seconds) const;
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
  bool name_fits_ = true;
  bool link_target_fits_ = true;
  // The records of the 'g' headers read so far in this walk.
  PaxSettings globals_;
  DataAllocator allocate_ = &AllocateFromHeap;
  // kEntry while a walk goes on; otherwise the result that ended it. No walk runs
  // before the first BeginWalk.
  EntryResult walk_result_ = EntryResult::kEnd;
  uint64_t walk_number_ = 0;
};

}  // namespace gzfmt::tar
