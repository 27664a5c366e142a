/*
 * Settles from the stream's state and the walk's flag whether damage still lacks a report.
 */
#include "plugin/trailer_check.h"

namespace gzfmt::plugin {

bool StreamDamageUnreported(const gzip::DecodedStream& stream, bool walk_showed_damaged_header) {
  if (stream.Intact() || stream.FailureReported())
    return false;
  // The walk's flag counts only with a damaged header; a differing trailer alone gives true.
  return !(stream.HeaderDamaged() && walk_showed_damaged_header);
}

}  // namespace gzfmt::plugin
