#include "plugin/compressed_tar_listing.h"

#include "plugin/list_result.h"
#include "plugin/trailer_check.h"

namespace gzfmt::plugin {

void CompressedTarListing::ArchiveOpened(const char* path) {
  if (!index_.Matches(archive_, path))
    index_.Release();
}

void CompressedTarListing::BeginTarStream() {
  reader_.BeginWalk();
  BeginCheckedWalk(listing_.ArchivePath());
}

// The tar reader never writes the archive information; the host's record is left as
// it came.
int32_t CompressedTarListing::NextTarEntry(host::ListItemRef item, void* /*info*/) {
  if (serving_) {
    TableEntry entry;
    if (!index_.Entries().Next(&cursor_, &entry))
      return host::kListEnd;
    EntryTable::Describe(entry, reader_, item);
    return host::kListItem;
  }
  entries_requested_ = true;
  const int32_t result = CompressedTarListResult(reader_.ReadTarEntry(item), stream_);
  if (EndedOnDamagedHeader(result, stream_))
    walk_showed_damaged_header_ = true;
  if (result == host::kListItem && walk_number_ == reader_.WalkNumber())
    index_.AddEntry(item, reader_, stream_.Position());
  reached_end_ = result == host::kListEnd;
  return result;
}

void CompressedTarListing::EndTarStream() {
  reader_.EndWalk();
  CheckWholeStream();
  FinishIndex();
}

int32_t CompressedTarListing::TarOpen(const char* path, std::span<const uint8_t> block) {
  if (reader_.TarOpen(path, block) != 1)
    return 0;
  BeginCheckedWalk(path);
  return 1;
}

int32_t CompressedTarListing::TarClose(host::ArcInfoRef info) {
  const int32_t result = reader_.TarClose(info);
  CheckWholeStream();
  FinishIndex();
  return result;
}

// The stream's reset began its member checks.
void CompressedTarListing::BeginCheckedWalk(const char* path) {
  check_pending_ = true;
  entries_requested_ = false;
  walk_showed_damaged_header_ = false;
  walk_number_ = reader_.WalkNumber();
  reached_end_ = false;
  cursor_ = index_.Entries().Begin();
  serving_ = index_.Matches(archive_, path);
  if (serving_) {
    // The entries were checked when they were listed: nothing is decoded.
    check_pending_ = false;
    stream_.RecordPointsInto(nullptr);
    return;
  }
  index_.BeginBuilding(archive_, path);
  stream_.RecordPointsInto(index_.Building() ? &index_.Points() : nullptr);
}

void CompressedTarListing::FinishIndex() {
  stream_.RecordPointsInto(nullptr);
  if (serving_) {
    serving_ = false;
    return;
  }
  // Another walk of the stream since (an extraction) left this one's entries unfinished.
  const bool complete = reached_end_ && walk_number_ == reader_.WalkNumber() && stream_.Intact();
  index_.FinishBuilding(complete, stream_.Position());
}

void CompressedTarListing::CheckWholeStream() {
  const bool due = check_pending_ && entries_requested_ && walk_number_ == reader_.WalkNumber();
  check_pending_ = false;
  if (!due || !archive_.IsOpen())
    return;
  // A cancelled walk stopped decoding early: it saw too little to say anything.
  if (StreamDamageUnreported(stream_, walk_showed_damaged_header_) && !host_.IsCancelled())
    host_.ShowError(host::ErrorCode::kCrcMismatch, listing_.ArchivePath());
}

}  // namespace gzfmt::plugin
