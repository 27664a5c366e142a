#include "plugin/compressed_tar_listing.h"

namespace gzfmt::plugin {

void CompressedTarListing::BeginTarStream() {
  stream_.SetRunningCrc(gzip::DecodedStream::kCrcStart);
  reader_.BeginWalk();
}

// The tar reader never writes the archive information; the host's record is left as
// it came.
int32_t CompressedTarListing::NextTarEntry(host::ListItemRef item, void* /*info*/) {
  return reader_.ReadTarEntry(item);
}

void CompressedTarListing::EndTarStream() {
  reader_.EndWalk();
}

}  // namespace gzfmt::plugin
