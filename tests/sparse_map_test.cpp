/*
 * Pins how a sparse file's map of offset and length pairs is collected, judged and read from three
 * encodings: a comma-separated list, fixed-width number fields in header blocks, and decimal lines
 * at the start of the data. The readers add their pairs to a SparseMap the caller owns and report
 * done, more or malformed. Reading and judging are separate steps: a reader looks at the form of
 * the numbers, while Check later holds the pairs against the file's real and stored sizes.
 */
#include "tar/sparse_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"

namespace gzfmt::tar {
namespace {

using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;

// Copies the segments into standard pairs, which gtest can compare with a literal list and print
// when they differ.
Pairs PairsOf(const SparseMap& map) {
  Pairs pairs;
  for (const SparseSegment& segment : map.Segments())
    pairs.emplace_back(segment.offset, segment.length);
  return pairs;
}

// Append has to take pairs that are out of order, overlapping or too large, since refusing those
// is left to Check. A failed ASSERT leaves only this helper, not the calling test, which goes on
// with the pairs added so far.
void Fill(const Pairs& pairs, SparseMap* map) {
  for (const auto& [offset, length] : pairs)
    ASSERT_TRUE(map->Append(offset, length));
}

// --- The checks every map passes before it is used ------------------------------------

struct CheckCase {
  const char* what;
  Pairs pairs;
  uint64_t real_size;
  uint64_t stored_size;
  bool valid;
};

// gtest finds this by the argument's namespace and prints the description in place of the raw
// bytes of the case.
void PrintTo(const CheckCase& c, std::ostream* out) {
  *out << c.what;
}

constexpr uint64_t kMax = UINT64_MAX;

// In the first case the lengths add up to the stored size, 512 + 100 + 1000 = 1612, and the last
// pair ends exactly at the real size, 9000 + 1000 = 10000. Most refused cases break one rule and
// keep the others: the overlapping pairs still add up to 200 and end at 150, inside the file. In
// the wrapping case kMax - 5 + 10 comes to 4 in 64 bits, so a plain comparison of the sum with the
// real size would let it through.
const CheckCase kCheckCases[] = {
    {"data at both ends and in the middle",
     {{0, 512}, {4096, 100}, {9000, 1000}},
     10000,
     1612,
     true},
    {"a file that ends in a hole, closed by an empty pair",
     {{0, 10}, {1 << 20, 0}},
     1 << 20,
     10,
     true},
    {"all hole", {{5000, 0}}, 5000, 0, true},
    {"no pairs at all", {}, 100, 0, true},
    {"adjacent pairs", {{0, 10}, {10, 10}}, 20, 20, true},
    {"pairs out of order", {{100, 10}, {0, 10}}, 200, 20, false},
    {"overlapping pairs", {{0, 100}, {50, 100}}, 200, 200, false},
    {"a pair past the real size", {{0, 10}, {95, 10}}, 100, 20, false},
    {"an empty pair past the real size", {{101, 0}}, 100, 0, false},
    {"lengths short of the stored data", {{0, 10}}, 100, 11, false},
    {"lengths past the stored data", {{0, 10}, {20, 10}}, 100, 15, false},
    {"an offset and length that wrap around", {{kMax - 5, 10}}, kMax, 10, false},
    {"a length larger than the file", {{0, kMax}}, 100, kMax, false},
};

class SparseMapCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SparseMapCheckTest, AcceptsOnlyOrderedPairsInsideTheFileThatAddUpToTheData) {
  const CheckCase& c = GetParam();
  SparseMap map;
  Fill(c.pairs, &map);
  EXPECT_EQ(map.Check(c.real_size, c.stored_size), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Maps, SparseMapCheckTest, ::testing::ValuesIn(kCheckCases),
                         testing::CaseName{});

TEST(SparseMapTest, GrowsPastItsFirstBlockAndStopsAtItsLimit) {
  SparseMap map;
  for (size_t i = 0; i < SparseMap::kSegmentLimit; ++i)
    ASSERT_TRUE(map.Append(i * 2, 1)) << i;
  // At the limit Append returns false and leaves the map as it was, which the size on the next
  // line confirms.
  EXPECT_FALSE(map.Append(SparseMap::kSegmentLimit * 2, 1));
  ASSERT_EQ(map.Segments().size(), SparseMap::kSegmentLimit);
  // Offsets were added as twice the index, so entry 12345 must hold 24690 if earlier pairs survive
  // the growth.
  EXPECT_EQ(map.Segments()[12345].offset, 24690u);
  map.Clear();
  EXPECT_TRUE(map.Empty());
  EXPECT_TRUE(map.Append(7, 8));
}

// --- pax 0.1: GNU.sparse.map ------------------------------------------------------------

struct ListCase {
  const char* what;
  const char* text;
  SparseMapRead result;
  Pairs pairs;
};

void PrintTo(const ListCase& c, std::ostream* out) {
  *out << c.what;
}

// 18446744073709551615 is the largest 64-bit value and is read, though no file of ordinary size
// could hold that offset; one more is malformed. An empty value is a map without pairs, not an
// error.
const ListCase kListCases[] = {
    {"three pairs",
     "0,512,4096,100,9000,1000",
     SparseMapRead::kDone,
     {{0, 512}, {4096, 100}, {9000, 1000}}},
    {"an empty value", "", SparseMapRead::kDone, {}},
    {"the largest number", "18446744073709551615,0", SparseMapRead::kDone, {{UINT64_MAX, 0}}},
    {"an odd count", "0,512,4096", SparseMapRead::kMalformed, {}},
    {"an empty number", "0,,4096,1", SparseMapRead::kMalformed, {}},
    {"a trailing comma", "0,512,", SparseMapRead::kMalformed, {}},
    {"a sign", "0,-5", SparseMapRead::kMalformed, {}},
    {"a space", "0, 5", SparseMapRead::kMalformed, {}},
    {"a number past 64 bits", "18446744073709551616,0", SparseMapRead::kMalformed, {}},
};

class SparseMapListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(SparseMapListTest, ReadsCommaSeparatedPairs) {
  const ListCase& c = GetParam();
  SparseMap map;
  EXPECT_EQ(ReadSparseMapList(c.text, &map), c.result);
  // After a malformed list the contents of the map are left open, so callers can't count on it
  // being empty.
  if (c.result == SparseMapRead::kDone) {
    EXPECT_EQ(PairsOf(map), c.pairs);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, SparseMapListTest, ::testing::ValuesIn(kListCases),
                         testing::CaseName{});

// --- old GNU: pairs in the header and its extension blocks -------------------------------

using Block = std::array<uint8_t, kBlockSize>;

// Writes a pair as GNU tar does: eleven octal digits and a zero byte per number.
void PutPair(Block* block, uint32_t at, uint64_t offset, uint64_t length) {
  char text[2][kSparseNumberWidth + 1];
  // Octal with leading zeros: 4096 becomes 00000010000. Eleven digits reach 8 GiB - 1; a larger
  // number would take the place of the closing zero byte, so bigger offsets need the base-256
  // form.
  std::snprintf(text[0], sizeof(text[0]), "%011llo", static_cast<unsigned long long>(offset));
  std::snprintf(text[1], sizeof(text[1]), "%011llo", static_cast<unsigned long long>(length));
  std::memcpy(block->data() + at, text[0], kSparseNumberWidth);
  std::memcpy(block->data() + at + kSparseNumberWidth, text[1], kSparseNumberWidth);
}

// A view into the block, not a copy, so the block must outlive it. It covers the pair fields alone
// and keeps the rest of the header from the reader.
std::span<const uint8_t> HeaderPairs(const Block& block) {
  return std::span<const uint8_t>(block).subspan(kSparseHeaderPairsOffset,
                                                 kSparseHeaderPairs * kSparsePairSize);
}

TEST(OldGnuSparseTest, ReadsTheHeaderPairsAndThenEachExtensionBlock) {
  Block header{};
  for (uint32_t i = 0; i < kSparseHeaderPairs; ++i)
    PutPair(&header, kSparseHeaderPairsOffset + i * kSparsePairSize, i * 1000, 10);
  Block extension{};
  PutPair(&extension, 0, 4000, 10);
  PutPair(&extension, kSparsePairSize, 5000, 0);

  SparseMap map;
  // All the header's pairs are in use, so it is the flag that says an extension block follows. The
  // next call gets the same map and adds to it.
  EXPECT_EQ(ReadOldGnuPairs(HeaderPairs(header), kSparseHeaderPairs, true, &map),
            SparseMapRead::kMore);
  EXPECT_EQ(ReadOldGnuPairs(extension, kSparseExtensionPairs, false, &map), SparseMapRead::kDone);
  EXPECT_EQ(PairsOf(map),
            (Pairs{{0, 10}, {1000, 10}, {2000, 10}, {3000, 10}, {4000, 10}, {5000, 0}}));
  // Five lengths of 10 make the 50 stored bytes; the empty pair at 5000 counts as a pair because
  // its offset is not zero, and it marks the end of the file.
  EXPECT_TRUE(map.Check(5000, 50));
}

TEST(OldGnuSparseTest, AnUnusedPairEndsTheBlocksPairsAndTheFlagSaysWhetherMoreFollow) {
  Block header{};
  PutPair(&header, kSparseHeaderPairsOffset, 0, 10);
  // Behind the unused second pair: not read.
  PutPair(&header, kSparseHeaderPairsOffset + 2 * kSparsePairSize, 500, 10);
  SparseMap ends;
  EXPECT_EQ(ReadOldGnuPairs(HeaderPairs(header), kSparseHeaderPairs, false, &ends),
            SparseMapRead::kDone);
  EXPECT_EQ(PairsOf(ends), (Pairs{{0, 10}}));
  // A fresh map, since reading appends. The same block with the flag set gives the same pair but
  // asks for more: the unused pair ends this block, not the whole map.
  SparseMap goes_on;
  EXPECT_EQ(ReadOldGnuPairs(HeaderPairs(header), kSparseHeaderPairs, true, &goes_on),
            SparseMapRead::kMore);
  EXPECT_EQ(PairsOf(goes_on), (Pairs{{0, 10}}));
}

TEST(OldGnuSparseTest, ReadsBase256OffsetsAndRefusesNegativeOnes) {
  Block header{};
  PutPair(&header, kSparseHeaderPairsOffset, 0, 10);
  // 16 GiB, past what eleven octal digits hold.
  uint8_t* offset = header.data() + kSparseHeaderPairsOffset;
  std::memset(offset, 0, kSparseNumberWidth);
  offset[0] = kBase256Marker;
  // Behind the marker the bytes are a big-endian number. The fifth byte from the end weighs 256^4,
  // or 4 GiB, so 4 there gives 16 GiB.
  offset[kSparseNumberWidth - 5] = 0x04;
  SparseMap map;
  EXPECT_EQ(ReadOldGnuPairs(HeaderPairs(header), 1, false, &map), SparseMapRead::kDone);
  EXPECT_EQ(PairsOf(map), (Pairs{{uint64_t{16} << 30, 10}}));

  // With all bits set the field is -1 in two's complement, which can't be an offset.
  std::memset(offset, 0xFF, kSparseNumberWidth);
  SparseMap negative;
  EXPECT_EQ(ReadOldGnuPairs(HeaderPairs(header), 1, false, &negative), SparseMapRead::kMalformed);
}

// --- pax 1.0: the map at the start of the data ------------------------------------------

std::vector<Block> Blocks(const std::string& text) {
  // Rounds up to whole blocks, and the new blocks start out as zeros, so the last one is padded
  // with zero bytes as in an archive.
  std::vector<Block> blocks((text.size() + kBlockSize - 1) / kBlockSize);
  for (size_t i = 0; i < text.size(); ++i)
    blocks[i / kBlockSize][i % kBlockSize] = static_cast<uint8_t>(text[i]);
  return blocks;
}

// Feeds blocks until the reader stops asking for more; the result and the blocks taken.
std::pair<SparseMapRead, size_t> ReadDataMap(const std::vector<Block>& blocks, SparseMap* map) {
  SparseDataMapReader reader(map);
  SparseMapRead result = SparseMapRead::kMore;
  size_t taken = 0;
  while (result == SparseMapRead::kMore && taken < blocks.size())
    result = reader.ReadBlock(blocks[taken++]);
  // The map's size counts whole blocks, including the one that ended or broke it. If the blocks
  // run out first, the result stays kMore.
  EXPECT_EQ(reader.MapBytes(), taken * kBlockSize);
  return {result, taken};
}

TEST(SparseDataMapTest, ReadsTheLinesUpToTheBlockTheLastOneEndsIn) {
  SparseMap map;
  // The first line is the number of pairs, so 3 announces six more lines, an offset and then a
  // length for each pair.
  const auto [result, taken] = ReadDataMap(Blocks("3\n0\n512\n4096\n100\n9000\n1000\n"), &map);
  EXPECT_EQ(result, SparseMapRead::kDone);
  EXPECT_EQ(taken, 1u);
  EXPECT_EQ(PairsOf(map), (Pairs{{0, 512}, {4096, 100}, {9000, 1000}}));
}

TEST(SparseDataMapTest, FollowsANumberAcrossABlockBoundary) {
  // 60 pairs of "1000000\n7\n" run past the first block, and one number is split by it.
  std::string text = "60\n";
  Pairs expected;
  // Each pair takes 10 bytes, which with the count line makes 603, or two blocks of 512. The first
  // block ends on the 7 of pair 50 and the second opens with its newline, so the reader must carry
  // an unfinished number over.
  for (uint64_t i = 0; i < 60; ++i) {
    text += std::to_string(1000000 + i * 16) + "\n7\n";
    expected.emplace_back(1000000 + i * 16, 7);
  }
  ASSERT_GT(text.size(), kBlockSize);
  SparseMap map;
  const auto [result, taken] = ReadDataMap(Blocks(text), &map);
  EXPECT_EQ(result, SparseMapRead::kDone);
  EXPECT_EQ(taken, 2u);
  EXPECT_EQ(PairsOf(map), expected);
}

TEST(SparseDataMapTest, AMapOfNoPairsTakesOneBlock) {
  SparseMap map;
  const auto [result, taken] = ReadDataMap(Blocks("0\n"), &map);
  EXPECT_EQ(result, SparseMapRead::kDone);
  EXPECT_EQ(taken, 1u);
  EXPECT_TRUE(map.Empty());
}

struct DataMapCase {
  const char* what;
  std::string text;
};

void PrintTo(const DataMapCase& c, std::ostream* out) {
  *out << c.what;
}

// The first case promises two pairs but turns to zero bytes after one offset and one length. The
// endless digits must be refused once they pass 64 bits: asking for more until the blocks run out
// would end as kMore and fail the test.
const DataMapCase kMalformedDataMaps[] = {
    {"padding before the last line", std::string("2\n0\n5\n", 6) + std::string(600, '\0')},
    {"a letter", "1\n0\nx\n"},
    {"an empty line", "1\n\n5\n"},
    {"a number past 64 bits", "1\n18446744073709551616\n5\n"},
    {"digits without end", std::string(2000, '7')},
    {"more pairs than a map may hold", "1048577\n"},
};

class MalformedDataMapTest : public ::testing::TestWithParam<DataMapCase> {};

TEST_P(MalformedDataMapTest, IsRefused) {
  SparseMap map;
  EXPECT_EQ(ReadDataMap(Blocks(GetParam().text), &map).first, SparseMapRead::kMalformed);
}

INSTANTIATE_TEST_SUITE_P(Maps, MalformedDataMapTest, ::testing::ValuesIn(kMalformedDataMaps),
                         testing::CaseName{});

}  // namespace
}  // namespace gzfmt::tar
