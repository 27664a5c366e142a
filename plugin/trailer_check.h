// The check of a compressed tar's whole decoded stream against its gzip trailers, made
// when a listing or an extraction reaches the end of the stream.
#pragma once

#include "gzip/decoded_stream.h"

namespace gzfmt::plugin {

// Whether the end of a walk has to report the stream as damaged (ShowError 0 with the
// archive path): the stream did not come through intact (a member whose trailer differs,
// a block that failed, an end not reached), and no other report said so already. Failed
// input and a buffer that could not grow had their own reports as they happened, and a
// damaged member header that the walk ran into ended it with bad data
// (walk_showed_damaged_header); a damaged header that only the drain met, behind the
// tar's end, has no report yet. A cancelled walk is the caller's to leave unchecked.
bool StreamDamageUnreported(const gzip::DecodedStream& stream, bool walk_showed_damaged_header);

}  // namespace gzfmt::plugin
