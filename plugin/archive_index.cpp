/*
 * Keeps an index of one archive through three states: none, building, ready. BeginBuilding records
 * the file's state, AddEntry fills the table while shrinking the points' budget, and
 * FinishBuilding keeps or releases the result. Outside building the last two do nothing, and
 * Matches accepts only a ready index.
 */
#include "plugin/archive_index.h"

#include <cstring>

namespace gzfmt::plugin {

void ArchiveIndex::Release() {
  state_ = State::kNone;
  points_.Clear();
  entries_.Clear();
  path_[0] = '\0';
  decoded_size_ = 0;
}

bool ArchiveIndex::StateOf(const gzip::ArchiveReader& archive, FileState* state) {
  state->size = archive.ArchiveSize();
  return archive.IsOpen() && archive.Identity(&state->identity) &&
         archive.LastWriteTime(&state->time);
}

void ArchiveIndex::BeginBuilding(const gzip::ArchiveReader& archive, const char* path) {
  Release();
  if (!StateOf(archive, &file_))
    return;
  host::StoreString(path_, 0, sizeof(path_), path);
  points_.SetBudget(cap_);
  state_ = State::kBuilding;
}

void ArchiveIndex::AddEntry(host::ListItemRef item, const tar::TarReader& reader,
                            uint64_t data_offset) {
  if (state_ != State::kBuilding)
    return;
  if (!entries_.Append(item, reader, data_offset, cap_)) {
    Release();
    return;
  }
  // The entries come first: the points make room.
  points_.SetBudget(cap_ - entries_.Bytes());
}

void ArchiveIndex::FinishBuilding(bool complete, uint64_t decoded_size) {
  if (state_ != State::kBuilding)
    return;
  // Failed points void the whole index, even after a complete walk.
  if (!complete || points_.Failed()) {
    Release();
    return;
  }
  decoded_size_ = decoded_size;
  state_ = State::kReady;
}

bool ArchiveIndex::Matches(const gzip::ArchiveReader& archive, const char* path) const {
  if (state_ != State::kReady || std::strcmp(path, path_) != 0)
    return false;
  FileState now;
  // file_ dates from BeginBuilding, before the walk, so identity, size and time must all still
  // equal what they were then.
  return StateOf(archive, &now) && now == file_;
}

}  // namespace gzfmt::plugin
