// The archive positions a test of a plain .gz shows the host, end to end: how far ahead of
// what it has used the decoder reads its input decides them, so they are pinned by rules
// rather than by value. Each position lies between the compressed bytes needed for the
// output handed over with it and those plus what the decoder's bit buffer may hold ahead;
// positions never go back; the last one is where the DEFLATE data ends; and the position
// in KiB agrees with the one in bytes. zlib, fed one byte at a time, says how many input
// bytes each amount of output needs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "deflate/inflater.h"
#include "tests/support/case_name.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/zlib_reference.h"

namespace gzfmt::plugin {
namespace {

constexpr uint64_t kWindow = deflate::Inflater::kWindowSize;
// What the decoder may have read beyond the bytes it used: its bit buffer's whole bytes.
constexpr uint64_t kMostReadAhead = sizeof(deflate::Inflater::BitWord);

// needed[n]: the DEFLATE bytes that zlib has to be given before it puts out n bytes.
std::vector<uint64_t> InputNeededForOutput(const std::vector<uint8_t>& stream, size_t output) {
  std::vector<uint64_t> needed(output + 1, 0);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, testing::kZlibRaw), Z_OK);
  std::vector<uint8_t> out(output + 1);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  size_t filled = 0;
  for (size_t given = 0; given < stream.size();) {
    z.next_in = const_cast<Bytef*>(stream.data() + given);
    z.avail_in = 1;
    ++given;
    const int result = inflate(&z, Z_NO_FLUSH);
    for (; filled < z.total_out && filled < output; ++filled)
      needed[filled + 1] = given;
    if (result == Z_STREAM_END)
      break;
    EXPECT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
  }
  inflateEnd(&z);
  EXPECT_EQ(filled, output);
  return needed;
}

// Random bytes, the same for the same seed: mostly literals with long codes.
std::vector<uint8_t> NoiseData(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 23);
  }
  return bytes;
}

struct ProgressCase {
  const char* what;
  int level;
  int strategy;
};

class ProgressPositionsTest : public testing::ExtractionFixture,
                              public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressPositionsTest, LieBetweenTheInputUsedAndReadAheadNeverGoBackAndEndAtTheData) {
  // Text with matches of every length and distance, noise, and runs: about 13 windows.
  std::vector<uint8_t> data = testing::CompressibleData(250000);
  const std::vector<uint8_t> noise = NoiseData(120000, 3);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 50000, 'a');
  const std::vector<uint8_t> tail = testing::CompressibleData(12345, 9);
  data.insert(data.end(), tail.begin(), tail.end());

  const std::vector<uint8_t> stream =
      testing::ZlibDeflate(data, GetParam().level, GetParam().strategy);
  ASSERT_FALSE(stream.empty());
  const std::vector<uint8_t> member = testing::MemberOfStream(stream, data);
  const uint64_t header = member.size() - stream.size() - 8;
  const uint64_t data_end = header + stream.size();
  const std::vector<uint64_t> needed = InputNeededForOutput(stream, data.size());

  ASSERT_EQ(ExtractFile(WriteArchive(member, "progress.gz"), {.testing = true}), 1);

  // Each chunk's CRC call comes first; its two progress calls follow.
  uint64_t delivered = 0;
  uint64_t previous = 0;
  uint64_t last = 0;
  uint32_t last_kib = 0;
  size_t positions = 0;
  for (const std::string& call : fake_.calls) {
    unsigned long long first = 0;
    unsigned long long second = 0;
    if (std::sscanf(call.c_str(), "UpdateCrc(%llu)", &first) == 1) {
      delivered += first;
    } else if (std::sscanf(call.c_str(), "ShowProgress64(%llu,%llu)", &first, &second) == 2) {
      ++positions;
      ASSERT_EQ(second, member.size()) << call;
      // The chunk went out with the window it ends in, or with the rest at the end.
      const auto handed_over = static_cast<size_t>(
          std::min<uint64_t>((delivered + kWindow - 1) / kWindow * kWindow, data.size()));
      const uint64_t used = header + needed[handed_over];
      EXPECT_GE(first, used) << "after " << delivered << " bytes";
      EXPECT_LE(first, std::min(used + kMostReadAhead, data_end)) << "after " << delivered;
      EXPECT_GE(first, previous) << "after " << delivered << " bytes";
      EXPECT_EQ(last_kib, first / 1024) << "after " << delivered << " bytes";
      previous = first;
      last = first;
    } else if (std::sscanf(call.c_str(), "ShowProgress(%llu,%llu)", &first, &second) == 2) {
      EXPECT_EQ(second, member.size() / 1024) << call;
      last_kib = static_cast<uint32_t>(first);
    }
  }
  EXPECT_EQ(delivered, data.size());
  EXPECT_EQ(positions, (data.size() + 2047) / 2048);
  EXPECT_EQ(last, data_end) << "the last position is where the DEFLATE data ends";
}

const ProgressCase kProgressCases[] = {
    {"default_level", 6, Z_DEFAULT_STRATEGY},
    {"fastest", 1, Z_DEFAULT_STRATEGY},
    {"best", 9, Z_DEFAULT_STRATEGY},
    {"literals_only", 6, Z_HUFFMAN_ONLY},
    {"runs", 6, Z_RLE},
    {"fixed_blocks", 6, Z_FIXED},
    {"stored_blocks", 0, Z_DEFAULT_STRATEGY},
};
INSTANTIATE_TEST_SUITE_P(ProgressPositions, ProgressPositionsTest,
                         ::testing::ValuesIn(kProgressCases), testing::CaseName{});

}  // namespace
}  // namespace gzfmt::plugin
