// CRC-32 as the plug-in's UpdateCrc service wants it: the running value of the gzip
// CRC-32, updated over a run of bytes with no inversion on entry or exit. A stretch that
// starts at 0xFFFFFFFF ends at the complement of the usual CRC-32 of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fmthost {

// The update the host serves: libdeflate's on Linux (it uses the processor's carry-less
// multiply where there is one), zlib's, linked in statically, on Windows.
uint32_t UpdateCrc32(uint32_t running, const void* data, size_t count);

}  // namespace fmthost
