#include "plugin/compressed_tar_listing.h"

#include "plugin/list_result.h"
#include "plugin/trailer_check.h"

namespace gzfmt::plugin {

void CompressedTarListing::BeginTarStream() {
  reader_.BeginWalk();
  BeginCheckedWalk();
}

// The tar reader never writes the archive information; the host's record is left as
// it came.
int32_t CompressedTarListing::NextTarEntry(host::ListItemRef item, void* /*info*/) {
  entries_requested_ = true;
  const int32_t result = CompressedTarListResult(reader_.ReadTarEntry(item), stream_);
  if (EndedOnDamagedHeader(result, stream_))
    walk_showed_damaged_header_ = true;
  return result;
}

void CompressedTarListing::EndTarStream() {
  reader_.EndWalk();
  CheckWholeStream();
}

int32_t CompressedTarListing::TarOpen(const char* path, std::span<const uint8_t> block) {
  if (reader_.TarOpen(path, block) != 1)
    return 0;
  BeginCheckedWalk();
  return 1;
}

int32_t CompressedTarListing::TarClose(host::ArcInfoRef info) {
  const int32_t result = reader_.TarClose(info);
  CheckWholeStream();
  return result;
}

// The stream's reset began its member checks.
void CompressedTarListing::BeginCheckedWalk() {
  check_pending_ = true;
  entries_requested_ = false;
  walk_showed_damaged_header_ = false;
  walk_number_ = reader_.WalkNumber();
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
