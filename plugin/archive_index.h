// ArchiveIndex: the stream index and the entry table of the compressed tar listed last,
// tied to that archive file. A listing builds it as it walks; it is kept only when the
// walk read every entry to the end of the tar and the whole stream matched its gzip
// trailers, and it serves only the same path of the same file (volume and file id),
// unchanged in size and last-write time. One index at a time: building another, or
// opening another archive, releases it.
//
// Points and entries share one cap. Points are thinned to leave room for the entries;
// an archive whose entries alone outgrow the cap gets no index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gzip/archive_reader.h"
#include "gzip/stream_index.h"
#include "host/host.h"
#include "host/records.h"
#include "platform/platform.h"
#include "plugin/entry_table.h"
#include "tar/tar_reader.h"

namespace gzfmt::plugin {

class ArchiveIndex {
 public:
  static constexpr size_t kCap = size_t{16} << 20;

  ArchiveIndex() = default;
  ArchiveIndex(const ArchiveIndex&) = delete;
  ArchiveIndex& operator=(const ArchiveIndex&) = delete;

  // Releases everything: no index.
  void Release();
  // Starts a new index for the open archive at path; the points go into Points() as the
  // stream records them. Without the archive's identity no index is built.
  void BeginBuilding(const gzip::ArchiveReader& archive, const char* path);
  bool Building() const { return state_ == State::kBuilding; }
  // Adds the entry the tar reader listed last (its data where the stream now stands).
  // An entry that does not fit ends the building: no index.
  void AddEntry(host::ListItemRef item, const tar::TarReader& reader, uint64_t data_offset);
  // Ends the building: the index is kept when complete is true (the walk reached the
  // end of the tar and the stream was intact), else released. decoded_size is the
  // stream's whole decoded size.
  void FinishBuilding(bool complete, uint64_t decoded_size);

  // Whether a finished index describes the open archive at path as it is now.
  bool Matches(const gzip::ArchiveReader& archive, const char* path) const;

  gzip::StreamIndex& Points() { return points_; }
  const gzip::StreamIndex& Points() const { return points_; }
  const EntryTable& Entries() const { return entries_; }
  uint64_t DecodedSize() const { return decoded_size_; }
  // Lowers the cap, so that tests reach it with small archives (0 restores kCap).
  void LimitForTesting(size_t bytes) { cap_ = bytes != 0 ? bytes : kCap; }

 private:
  enum class State { kNone, kBuilding, kReady };
  struct FileState {
    platform::FileIdentity identity{};
    uint64_t size = 0;
    platform::FileTime time = 0;
    bool operator==(const FileState&) const = default;
  };
  static bool StateOf(const gzip::ArchiveReader& archive, FileState* state);

  State state_ = State::kNone;
  gzip::StreamIndex points_;
  EntryTable entries_;
  char path_[host::kPathCapacity] = {};
  FileState file_;
  uint64_t decoded_size_ = 0;
  size_t cap_ = kCap;
};

}  // namespace gzfmt::plugin
