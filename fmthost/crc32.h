// CRC-32 as the plug-in's UpdateCrc service wants it: the running value of the gzip
// CRC-32, updated over a run of bytes with no inversion on entry or exit. A stretch that
// starts at 0xFFFFFFFF ends at the complement of the usual CRC-32 of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fmthost {

// The update through a 256-entry table; what the Windows build uses, so that it needs no
// zlib DLL beside it.
uint32_t UpdateCrc32Table(uint32_t running, const void* data, size_t count);

// The update the host serves: zlib's where the build has zlib, else the table.
uint32_t UpdateCrc32(uint32_t running, const void* data, size_t count);

}  // namespace fmthost
