#include "fmthost/crc32.h"

#if defined(FMTHOST_CRC32_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace fmthost {

// Both libraries invert on entry and exit; undoing both lets the running value pass
// through. Pieces of at most 1 GiB keep each count inside the libraries' 32-bit types.
uint32_t UpdateCrc32(uint32_t running, const void* data, size_t count) {
  constexpr size_t kMaxPiece = 0x40000000u;
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint32_t finished = ~running;
  while (count > 0) {
    const size_t piece = count < kMaxPiece ? count : kMaxPiece;
#if defined(FMTHOST_CRC32_LIBDEFLATE)
    finished = libdeflate_crc32(finished, bytes, piece);
#else
    finished = static_cast<uint32_t>(crc32(finished, bytes, static_cast<uInt>(piece)));
#endif
    bytes += piece;
    count -= piece;
  }
  return ~finished;
}

}  // namespace fmthost
