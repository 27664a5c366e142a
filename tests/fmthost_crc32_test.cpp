// The host's CRC-32 service: the table-driven update that the Windows build carries must
// give zlib's values, and both must be running updates without inversion.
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

TEST(FmthostCrc32, TableGivesTheCheckValueOfTheGzipCrc) {
  const std::string check = "123456789";
  EXPECT_EQ(~UpdateCrc32Table(0xFFFFFFFFu, check.data(), check.size()), 0xCBF43926u);
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, check.data(), check.size()), 0xCBF43926u);
}

TEST(FmthostCrc32, TableMatchesZlibOverManyLengths) {
  // Lengths around the plug-in's 2 KiB chunk and the table's byte steps.
  for (const size_t length : {0u, 1u, 2u, 3u, 255u, 256u, 2047u, 2048u, 2049u, 65536u}) {
    const std::vector<uint8_t> bytes = RandomBytes(length, static_cast<uint32_t>(length) + 7u);
    EXPECT_EQ(~UpdateCrc32Table(0xFFFFFFFFu, bytes.data(), bytes.size()), ZlibCrc32(bytes))
        << "length " << length;
  }
}

TEST(FmthostCrc32, RunningValuePassesBetweenPiecesUnchanged) {
  // The plug-in feeds a stretch in chunks and compares the complement at the end: the
  // service must neither invert on entry nor on exit.
  const std::vector<uint8_t> bytes = RandomBytes(10000, 42);
  for (const size_t piece : {1u, 7u, 2048u, 4999u}) {
    uint32_t table_running = 0xFFFFFFFFu;
    uint32_t service_running = 0xFFFFFFFFu;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const size_t count = std::min(piece, bytes.size() - at);
      table_running = UpdateCrc32Table(table_running, bytes.data() + at, count);
      service_running = UpdateCrc32(service_running, bytes.data() + at, count);
    }
    EXPECT_EQ(~table_running, ZlibCrc32(bytes)) << "pieces of " << piece;
    EXPECT_EQ(service_running, table_running) << "pieces of " << piece;
  }
}

TEST(FmthostCrc32, AnEmptyUpdateKeepsTheRunningValue) {
  for (const uint32_t running : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    EXPECT_EQ(UpdateCrc32Table(running, nullptr, 0), running);
    EXPECT_EQ(UpdateCrc32(running, "", 0), running);
  }
}

}  // namespace
}  // namespace fmthost
