#include "plugin/trailer_check.h"

#include "gzip/format.h"
#include "host/records.h"

namespace gzfmt::plugin {

bool TarStreamMatchesTrailer(gzip::ArchiveReader& reader, const gzip::DecodedStream& stream,
                             const deflate::Inflater& inflater) {
  uint8_t stored[gzip::kTrailerCrcSize] = {};
  const bool read = reader.ReadArchive(stored, sizeof(stored)) == sizeof(stored);
  return read && stream.DecodedWhole() && !inflater.InputFailed() &&
         ~host::LoadU32(stored, 0) == stream.RunningCrc();
}

}  // namespace gzfmt::plugin
