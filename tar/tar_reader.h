// TarReader: walks the tar archive inside a compressed tar's decoded stream, one header
// block at a time, and turns each entry into a list item. It also serves the three
// direct-access operations TarOpen, TarGetListItem and TarClose.
#pragma once

#include <cstdint>
#include <span>

#include "host/host.h"
#include "host/records.h"
#include "tar/tar_stream.h"

namespace gzfmt::tar {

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

  // Reads the next entry into item and returns a list result: 1 an entry, 0 the end of
  // the archive, 2 a bad header, 4 a read error of the stream. A header block that the
  // stream delivers short (1 to 511 bytes) is the end when its first name byte is zero
  // and no ustar prefix applies to what arrived, else a bad header. Writes the item's name,
  // unpacked and packed size, attributes and time, and nothing else; after a result
  // other than 1 the item holds nothing of use. That result ends the walk: later calls
  // return it again without reading, until the next BeginWalk.
  int32_t ReadTarEntry(host::ListItemRef item);

  // Counts the walks begun, so that whoever began one can tell whether another has
  // begun since (and the stream is no longer the one it started).
  uint64_t WalkNumber() const { return walk_number_; }

  // What the extraction reads right after each entry.
  uint64_t NextHeaderPosition() const { return next_header_; }
  // The target of a hard or symbolic link entry ('1' or '2'); empty for other entries.
  const char* LinkTarget() const { return link_target_; }
  // The type flag of the last header read, whatever its value.
  uint8_t TypeFlag() const { return type_flag_; }

 private:
  struct HeaderOutcome {
    int32_t result;
    bool names_next_entry;  // the entry is a long name for the one behind it
  };

  // Reads and decodes the header at the next-header position into item and moves the
  // next-header position past its data.
  HeaderOutcome ReadHeader(host::ListItemRef item);
  // Reads the first part of a long-name entry's data (at most 1023 bytes) as text.
  int32_t ReadLongName(uint64_t size, char (&name)[host::kPathCapacity]);
  void SetEntryTime(host::ListItemRef item, uint64_t unix_seconds) const;

  const host::Host& host_;
  TarStream& stream_;

  // Stream position of the header being read, and of the next one once it is read.
  uint64_t next_header_ = 0;
  char link_target_[host::kPathCapacity] = {};
  uint8_t type_flag_ = 0;
  // kListItem while a walk goes on; otherwise the result that ended it. No walk runs
  // before the first BeginWalk.
  int32_t walk_result_ = host::kListEnd;
  uint64_t walk_number_ = 0;
};

}  // namespace gzfmt::tar
