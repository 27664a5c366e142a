// The table builder on its own: results 0 to 3, the widths it chooses, the entries it
// writes, the chain of blocks and its release, and failed allocations.
#include "gzip/decode_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "gzip/deflate_tables.h"
#include "tests/support/deflate_bit_writer.h"
#include "tests/support/inflate_harness.h"

namespace gzfmt::gzip {
namespace {

using testing::CanonicalCodes;
using testing::CountingTableAllocator;
using testing::TestRandom;

// Where a code leads: the leaf entry and the bits all levels consumed.
struct Walk {
  const DecodeEntry* leaf;
  uint32_t consumed;
};

// Follows a code's bits (first bit lowest) through the tables as the decoder does.
Walk Follow(const DecodeEntry* table, uint32_t width, uint32_t bits) {
  const DecodeEntry* entry = table + (bits & ((1u << width) - 1));
  uint32_t consumed = 0;
  while (entry->operation > kOpLiteral && entry->operation != kOpInvalid) {
    bits >>= entry->bits;
    consumed += entry->bits;
    entry = entry->link + (bits & ((1u << (entry->operation - kOpLinkBase)) - 1));
  }
  return {entry, consumed + entry->bits};
}

// A canonical code of `length` bits as the input presents it: first bit lowest.
uint32_t Reversed(uint32_t code, uint32_t length) {
  uint32_t reversed = 0;
  for (uint32_t i = 0; i < length; ++i)
    reversed |= ((code >> i) & 1) << (length - 1 - i);
  return reversed;
}

// Builds a set with plain symbols only.
struct Built {
  int result;
  uint32_t width;
  DecodeEntry* table;
};
Built BuildPlain(const std::vector<uint8_t>& lengths, uint32_t width,
                 TableAllocator& allocator = HeapTableAllocator()) {
  Built built{0, width, nullptr};
  built.result = BuildDecodeTable(lengths, static_cast<uint32_t>(lengths.size()), {}, {},
                                  &built.width, &built.table, allocator);
  return built;
}

// Checks that every symbol's code leads to an entry for that symbol with the right bits.
void ExpectEveryCodeDecodes(const std::vector<uint8_t>& lengths, const Built& built) {
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] == 0)
      continue;
    const Walk walk = Follow(built.table, built.width, Reversed(codes[symbol], lengths[symbol]));
    EXPECT_EQ(walk.leaf->operation, symbol < 256 ? kOpLiteral : kOpEndOfBlock) << symbol;
    EXPECT_EQ(walk.leaf->value, symbol) << "symbol " << symbol;
    EXPECT_EQ(walk.consumed, lengths[symbol]) << "symbol " << symbol;
  }
}

// A random complete set: a random binary tree whose leaves get random symbols.
std::vector<uint8_t> RandomCompleteLengths(uint32_t symbols, uint32_t coded, uint32_t max_length,
                                           TestRandom& random) {
  std::vector<uint8_t> depths = {0};
  while (depths.size() < coded) {
    std::vector<size_t> splittable;
    for (size_t i = 0; i < depths.size(); ++i) {
      if (depths[i] < max_length)
        splittable.push_back(i);
    }
    const size_t pick = splittable[random() % splittable.size()];
    const uint8_t depth = static_cast<uint8_t>(depths[pick] + 1);
    depths[pick] = depth;
    depths.push_back(depth);
  }
  std::vector<uint8_t> lengths(symbols, 0);
  std::vector<uint32_t> order(symbols);
  for (uint32_t i = 0; i < symbols; ++i)
    order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  for (size_t i = 0; i < depths.size(); ++i)
    lengths[order[i]] = depths[i];
  return lengths;
}

TEST(DecodeTable, RefusesASetWithoutCodesAndLeavesItsOutputsAlone) {
  const std::vector<uint8_t> lengths(19, 0);
  uint32_t width = 7;
  DecodeEntry sentinel{};
  DecodeEntry* table = &sentinel;
  EXPECT_EQ(BuildDecodeTable(lengths, 19, {}, {}, &width, &table, HeapTableAllocator()), kTableBad);
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(table, &sentinel);
}

TEST(DecodeTable, RefusesAnOverSubscribedSet) {
  CountingTableAllocator counting;
  EXPECT_EQ(BuildPlain({1, 1, 1}, 7, counting).result, kTableBad);
  EXPECT_EQ(BuildPlain({2, 2, 2, 2, 2}, 7, counting).result, kTableBad);
  EXPECT_EQ(BuildPlain({1, 2, 3, 3, 3}, 7, counting).result, kTableBad);
  EXPECT_EQ(counting.allocations, 0u);
}

TEST(DecodeTable, ReportsAnIncompleteSetAndMarksItsFreePatternsInvalid) {
  Built built = BuildPlain({1, 2}, 7);
  ASSERT_EQ(built.result, kTableIncomplete);
  ASSERT_EQ(built.width, 2u);
  // Code 0 (symbol 0), code 10 (symbol 1), pattern 11 free. Indexes are bit-reversed.
  EXPECT_EQ(built.table[0].value, 0);
  EXPECT_EQ(built.table[2].value, 0);
  EXPECT_EQ(built.table[1].value, 1);
  EXPECT_EQ(built.table[1].bits, 2);
  EXPECT_EQ(built.table[3].operation, kOpInvalid);
  FreeDecodeTable(built.table, HeapTableAllocator());
}

TEST(DecodeTable, AcceptsAnIncompleteSetOfExactlyOneLength) {
  for (uint8_t length = 1; length <= 15; ++length) {
    Built built{0, 6, nullptr};
    const uint8_t lengths[1] = {length};
    built.result = BuildDecodeTable(lengths, 0, deflate::kDistanceBase, deflate::kDistanceExtra,
                                    &built.width, &built.table, HeapTableAllocator());
    ASSERT_EQ(built.result, kTableComplete) << int{length};
    EXPECT_EQ(built.width, length);  // the request raised to the one code's length
    const Walk code = Follow(built.table, built.width, 0);
    EXPECT_EQ(code.leaf->operation, 0);  // distance 1 has no extra bits
    EXPECT_EQ(code.leaf->value, 1);
    EXPECT_EQ(code.consumed, length);
    // Every other pattern of the first level is invalid.
    for (uint32_t index = 1; index < (1u << built.width); ++index)
      ASSERT_EQ(built.table[index].operation, kOpInvalid) << index;
    FreeDecodeTable(built.table, HeapTableAllocator());
  }
}

TEST(DecodeTable, RaisesTheWidthToTheShortestCodeAndLowersItToTheLongest) {
  Built shortest = BuildPlain({3, 3, 3, 3, 3, 3, 3, 3}, 2);
  EXPECT_EQ(shortest.width, 3u);
  Built longest = BuildPlain({1, 2, 3, 3}, 9);
  EXPECT_EQ(longest.width, 3u);
  FreeDecodeTable(shortest.table, HeapTableAllocator());
  FreeDecodeTable(longest.table, HeapTableAllocator());
}

TEST(DecodeTable, DecodesTheExampleCodeOfTheFormat) {
  // ABCDEFGH with lengths 3 3 3 3 3 2 4 4: F=00, A=010 ... E=110, G=1110, H=1111.
  const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
  const Built built = BuildPlain(lengths, 7);
  ASSERT_EQ(built.result, kTableComplete);
  EXPECT_EQ(built.width, 4u);
  ExpectEveryCodeDecodes(lengths, built);
  EXPECT_EQ(Follow(built.table, 4, Reversed(0b00, 2)).leaf->value, 5);
  EXPECT_EQ(Follow(built.table, 4, Reversed(0b1111, 4)).leaf->value, 7);
  FreeDecodeTable(built.table, HeapTableAllocator());
}

TEST(DecodeTable, TakesValuesAndOperationsFromTheListsAbovePlainSymbols) {
  // The fixed literal/length code: 256 is the end of a block, 257 to 285 lengths, 286 and
  // 287 invalid.
  const auto& lengths = deflate::kFixedLiteralLengths;
  uint32_t width = deflate::kFixedLiteralWidth;
  DecodeEntry* table = nullptr;
  ASSERT_EQ(BuildDecodeTable(lengths, 257, deflate::kLengthBase, deflate::kLengthExtra, &width,
                             &table, HeapTableAllocator()),
            kTableComplete);
  EXPECT_EQ(width, 7u);
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (uint32_t symbol = 0; symbol < 288; ++symbol) {
    const Walk walk = Follow(table, width, Reversed(codes[symbol], lengths[symbol]));
    EXPECT_EQ(walk.consumed, lengths[symbol]) << symbol;
    if (symbol < 256) {
      EXPECT_EQ(walk.leaf->operation, kOpLiteral);
      EXPECT_EQ(walk.leaf->value, symbol);
    } else if (symbol == 256) {
      EXPECT_EQ(walk.leaf->operation, kOpEndOfBlock);
      EXPECT_EQ(walk.leaf->value, 256);
    } else if (symbol < 286) {
      EXPECT_EQ(walk.leaf->operation, deflate::kLengthExtra[symbol - 257]) << symbol;
      EXPECT_EQ(walk.leaf->value, deflate::kLengthBase[symbol - 257]) << symbol;
    } else {
      EXPECT_EQ(walk.leaf->operation, kOpInvalid) << symbol;
    }
  }
  FreeDecodeTable(table, HeapTableAllocator());
}

TEST(DecodeTable, FixedDistanceSetIsIncompleteWithTwoInvalidPatterns) {
  const std::vector<uint8_t> lengths(30, 5);
  uint32_t width = deflate::kFixedDistanceWidth;
  DecodeEntry* table = nullptr;
  ASSERT_EQ(BuildDecodeTable(lengths, 0, deflate::kDistanceBase, deflate::kDistanceExtra, &width,
                             &table, HeapTableAllocator()),
            kTableIncomplete);
  EXPECT_EQ(width, 5u);
  EXPECT_EQ(table[Reversed(30, 5)].operation, kOpInvalid);
  EXPECT_EQ(table[Reversed(31, 5)].operation, kOpInvalid);
  EXPECT_EQ(table[Reversed(29, 5)].value, 24577);
  EXPECT_EQ(table[Reversed(29, 5)].operation, 13);
  FreeDecodeTable(table, HeapTableAllocator());
}

TEST(DecodeTable, LongCodesGoOnInSubTablesChainedInOneBlockEach) {
  // Lengths 1 to 15 and a second 15: a complete set as deep as DEFLATE allows.
  std::vector<uint8_t> lengths;
  for (uint8_t length = 1; length <= 15; ++length)
    lengths.push_back(length);
  lengths.push_back(15);
  CountingTableAllocator counting;
  const Built built = BuildPlain(lengths, 9, counting);
  ASSERT_EQ(built.result, kTableComplete);
  EXPECT_EQ(built.width, 9u);
  ExpectEveryCodeDecodes(lengths, built);
  // The primary table and one sub-table for the codes of 10 to 15 bits (prefix 111111111).
  ASSERT_EQ(counting.sizes.size(), 2u);
  EXPECT_EQ(counting.sizes[0], (1u << 9) + 1);
  EXPECT_EQ(counting.sizes[1], (1u << 6) + 1);
  const DecodeEntry& link = built.table[0x1FF];
  EXPECT_EQ(link.operation, kOpLinkBase + 6);
  EXPECT_EQ(link.bits, 9);
  EXPECT_EQ(built.table[-1].link, link.link);  // the chain leads to the sub-table
  EXPECT_EQ(link.link[-1].link, nullptr);
  FreeDecodeTable(built.table, counting);
  EXPECT_EQ(counting.releases, 2u);
  EXPECT_TRUE(counting.live.empty());
}

TEST(DecodeTable, SubTablesNestWhenCodesOutgrowTwoLevels) {
  // Width 6 and codes of up to 15 bits: 6 + 6 + 3.
  std::vector<uint8_t> lengths;
  for (uint8_t length = 1; length <= 15; ++length)
    lengths.push_back(length);
  lengths.push_back(15);
  CountingTableAllocator counting;
  const Built built = BuildPlain(lengths, 6, counting);
  ASSERT_EQ(built.result, kTableComplete);
  ExpectEveryCodeDecodes(lengths, built);
  EXPECT_EQ(counting.sizes.size(), 3u);
  FreeDecodeTable(built.table, counting);
  EXPECT_TRUE(counting.live.empty());
}

TEST(DecodeTable, DecodesEveryCodeOfRandomCompleteSets) {
  TestRandom random(1951);
  for (int round = 0; round < 300; ++round) {
    const uint32_t symbols = 2 + random() % 287;
    const uint32_t coded = 2 + random() % (symbols - 1);
    const uint32_t max_length = std::max<uint32_t>(
        15 - random() % 8, 32 - static_cast<uint32_t>(std::countl_zero(coded - 1)));
    const std::vector<uint8_t> lengths = RandomCompleteLengths(symbols, coded, max_length, random);
    CountingTableAllocator counting;
    const Built built = BuildPlain(lengths, 1 + random() % 10, counting);
    ASSERT_EQ(built.result, kTableComplete) << "round " << round;
    ExpectEveryCodeDecodes(lengths, built);
    // No pattern of a complete set is invalid.
    for (uint32_t index = 0; index < (1u << built.width); ++index)
      ASSERT_NE(built.table[index].operation, kOpInvalid) << "round " << round;
    for (size_t i = 0; i < counting.sizes.size(); ++i)
      EXPECT_TRUE(std::has_single_bit(counting.sizes[i] - 1));
    FreeDecodeTable(built.table, counting);
    ASSERT_TRUE(counting.live.empty());
  }
}

TEST(DecodeTable, ReleasesEveryBlockWhenAnAllocationFails) {
  std::vector<uint8_t> lengths;
  for (uint8_t length = 1; length <= 15; ++length)
    lengths.push_back(length);
  lengths.push_back(15);
  for (uint32_t fail_at = 1; fail_at <= 3; ++fail_at) {
    CountingTableAllocator counting;
    counting.fail_at = fail_at;
    DecodeEntry sentinel{};
    DecodeEntry* table = &sentinel;
    uint32_t width = 6;
    EXPECT_EQ(BuildDecodeTable(lengths, 16, {}, {}, &width, &table, counting), kTableOutOfMemory);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(counting.allocations, fail_at);
    EXPECT_EQ(counting.releases, fail_at - 1);
    EXPECT_TRUE(counting.live.empty());
  }
}

TEST(DecodeTable, FreeingNullDoesNothing) {
  CountingTableAllocator counting;
  FreeDecodeTable(nullptr, counting);
  EXPECT_EQ(counting.releases, 0u);
}

}  // namespace
}  // namespace gzfmt::gzip
