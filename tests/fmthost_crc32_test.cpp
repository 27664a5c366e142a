// The host's CRC-32 service (libdeflate's on Linux, zlib's on Windows) must give zlib's
// values, and be a running update without inversion.
#include "fmthost/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fmthost {
namespace {

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>(generator());
  return bytes;
}

uint32_t ZlibCrc32(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(FmthostCrc32, GivesTheCheckValueOfTheGzipCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, check.data(), check.size()), 0xCBF43926u);
}

TEST(FmthostCrc32, MatchesZlibOverManyLengthsAndAlignments) {
  // Lengths around the plug-in's 2 KiB chunk and the steps of wide implementations (8,
  // 16, 64 bytes and more at a time), each from several starting alignments.
  const std::vector<uint8_t> bytes = RandomBytes(65536 + 64, 7u);
  for (const size_t length : {0u, 1u, 2u, 3u, 7u, 8u, 15u, 16u, 17u, 63u, 64u, 65u, 255u, 256u,
                              1023u, 2047u, 2048u, 2049u, 65536u}) {
    for (const size_t offset : {0u, 1u, 3u, 8u, 13u}) {
      const std::vector<uint8_t> piece(
          bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
      EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, bytes.data() + offset, length), ZlibCrc32(piece))
          << "length " << length << " at offset " << offset;
    }
  }
}

TEST(FmthostCrc32, RunningValuePassesBetweenPiecesUnchanged) {
  // The plug-in feeds a stretch in chunks and compares the complement at the end: the
  // service must neither invert on entry nor on exit.
  const std::vector<uint8_t> bytes = RandomBytes(10000, 42);
  for (const size_t piece : {1u, 7u, 2048u, 4999u}) {
    uint32_t running = 0xFFFFFFFFu;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const size_t count = std::min(piece, bytes.size() - at);
      running = UpdateCrc32(running, bytes.data() + at, count);
    }
    EXPECT_EQ(~running, ZlibCrc32(bytes)) << "pieces of " << piece;
  }
}

TEST(FmthostCrc32, AnEmptyUpdateKeepsTheRunningValue) {
  for (const uint32_t running : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    EXPECT_EQ(UpdateCrc32(running, "", 0), running);
  }
}

}  // namespace
}  // namespace fmthost
