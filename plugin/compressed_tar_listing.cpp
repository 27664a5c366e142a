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
  return ListResultOf(reader_.ReadTarEntry(item));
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

// The stream's reset read only the gzip header, so the CRC starting here still covers
// every decoded byte.
void CompressedTarListing::BeginCheckedWalk() {
  stream_.SetRunningCrc(gzip::DecodedStream::kCrcStart);
  check_pending_ = true;
  entries_requested_ = false;
  walk_number_ = reader_.WalkNumber();
}

void CompressedTarListing::CheckWholeStream() {
  const bool due = check_pending_ && entries_requested_ && walk_number_ == reader_.WalkNumber();
  check_pending_ = false;
  if (!due || !archive_.IsOpen())
    return;
  const bool intact = TarStreamMatchesTrailer(archive_, stream_, inflater_);
  // A cancelled walk stopped decoding early: it saw too little to say anything.
  if (!intact && !host_.IsCancelled())
    host_.ShowError(host::ErrorCode::kCrcMismatch, listing_.ArchivePath());
}

}  // namespace gzfmt::plugin
