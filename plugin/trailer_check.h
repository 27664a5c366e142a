// The check of a compressed tar's whole decoded stream against its gzip trailer, made
// when a listing or an extraction reaches the end of the stream.
#pragma once

#include "deflate/inflater.h"
#include "gzip/archive_reader.h"
#include "gzip/decoded_stream.h"

namespace gzfmt::plugin {

// Reads the trailer's CRC-32 where the drain left the archive and tells whether the
// stream is intact: decoded to its final block with no block failed and no input
// missing, and the stored CRC-32 the complement of the running CRC. Damaged data never
// passes because four bytes where decoding stopped happen to match.
bool TarStreamMatchesTrailer(gzip::ArchiveReader& reader, const gzip::DecodedStream& stream,
                             const deflate::Inflater& inflater);

}  // namespace gzfmt::plugin
