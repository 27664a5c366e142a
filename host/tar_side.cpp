/*
 * Passes the listing's tar calls on to the tar reader.
 */
#include "host/tar_side.h"

namespace gzfmt::host {

void TarListingSide::BeginTarStream() {
  // All ones is CRC-32's usual starting value; set before the walk so no earlier stream's value
  // carries over.
  stream_.SetRunningCrc(0xFFFFFFFF);
  reader_.BeginWalk();
}

int32_t TarListingSide::NextTarEntry(ListItemRef item, void* /*info*/) {
  return reader_.ReadTarEntry(item);
}

void TarListingSide::EndTarStream() {
  reader_.EndWalk();
}

}  // namespace gzfmt::host
