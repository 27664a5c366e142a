#include "fmthost/crc32.h"

#include <array>

#if defined(FMTHOST_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace fmthost {
namespace {

// The reflected form of the gzip polynomial: bit 0 is the highest power of x.
constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t value = byte;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1u) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
    table[byte] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t UpdateCrc32Table(uint32_t running, const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < count; ++i)
    running = kTable[(running ^ bytes[i]) & 0xFFu] ^ (running >> 8);
  return running;
}

uint32_t UpdateCrc32(uint32_t running, const void* data, size_t count) {
#if defined(FMTHOST_HAVE_ZLIB)
  // zlib inverts on entry and exit; undo both so that the running value passes through.
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong finished = static_cast<uLong>(~running);
  while (count > 0) {
    const size_t piece = count < 0x40000000u ? count : 0x40000000u;
    finished = crc32(finished, bytes, static_cast<uInt>(piece));
    bytes += piece;
    count -= piece;
  }
  return ~static_cast<uint32_t>(finished);
#else
  return UpdateCrc32Table(running, data, count);
#endif
}

}  // namespace fmthost
