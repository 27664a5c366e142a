// The table builder on its own: its four results, the widths it chooses, the entries it
// writes, the one block that holds a set's primary table and sub-tables, and failed
// allocations.
#include "deflate/decode_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "deflate/format.h"
#include "tests/support/case_name.h"
#include "tests/support/deflate_bit_writer.h"
#include "tests/support/inflate_harness.h"

namespace gzfmt::deflate {
namespace {

using testing::CanonicalCodes;
using testing::CountingTableAllocator;
using testing::TestRandom;

uint32_t LowBits(uint32_t value, uint32_t count) {
  return value & ((uint32_t{1} << count) - 1);
}

// A canonical code of `length` bits as the input presents it: first bit lowest.
uint32_t Reversed(uint32_t code, uint32_t length) {
  uint32_t reversed = 0;
  for (uint32_t i = 0; i < length; ++i)
    reversed |= ((code >> i) & 1) << (length - 1 - i);
  return reversed;
}

// What an entry should decode to. `kind` is one DecodeEntry kind flag, or 0 for a length
// or a distance; the value of an invalid entry means nothing and is not compared.
struct Leaf {
  uint32_t kind;
  uint32_t code_bits;
  uint32_t extra_bits;
  uint32_t value;
};

// Whether an entry that the input bits `bits` led to decodes as `expected` does. A length
// or a distance whose code and extra bits fit in `fold_width` bits (the primary table's
// width, for a code that ends there) must carry the extra bits' value and have none left
// to read; any other must leave them to read.
::testing::AssertionResult SameLeaf(const DecodeEntry& actual, const Leaf& expected,
                                    uint32_t bits = 0, uint32_t fold_width = 0) {
  const uint32_t kind = actual.word & DecodeEntry::kKinds;
  const bool folded = expected.kind == 0 && expected.extra_bits > 0 &&
                      expected.code_bits + expected.extra_bits <= fold_width;
  const uint32_t code_bits = expected.code_bits + (folded ? expected.extra_bits : 0);
  const bool to_read = !folded && expected.extra_bits > 0;
  // What the entry gives with the extra bits that follow its code in `bits`.
  const uint32_t value = actual.Value() + (LowBits(bits, actual.Bits()) >> actual.CodeBits());
  const uint32_t expected_value =
      expected.value + LowBits(bits >> expected.code_bits, expected.extra_bits);
  if (kind != expected.kind || actual.CodeBits() != code_bits ||
      actual.Bits() != expected.code_bits + expected.extra_bits ||
      actual.HasExtraBitsToRead() != to_read ||
      (expected.kind != DecodeEntry::kInvalid && value != expected_value)) {
    return ::testing::AssertionFailure()
           << "entry kind " << kind << ", code bits " << actual.CodeBits() << ", bits "
           << actual.Bits() << ", value " << value
           << (actual.HasExtraBitsToRead() ? ", to read" : "") << "; expected kind "
           << expected.kind << ", code bits " << code_bits << ", bits "
           << expected.code_bits + expected.extra_bits << ", value " << expected_value
           << (to_read ? ", to read" : "") << " (input bits " << bits << ")";
  }
  return ::testing::AssertionSuccess();
}

// What symbol `symbol` with a code of `length` bits decodes to, from what the builder's
// arguments mean.
Leaf SymbolLeaf(uint32_t symbol, uint32_t length, uint32_t plain, std::span<const uint16_t> base,
                std::span<const uint8_t> extra) {
  if (symbol < plain)
    return {symbol < 256 ? DecodeEntry::kLiteral : DecodeEntry::kEndOfBlock, length, 0, symbol};
  if (extra[symbol - plain] == kInvalidExtra)
    return {DecodeEntry::kInvalid, length, 0, 0};
  return {0, length, extra[symbol - plain], base[symbol - plain]};
}

// A set built into a block of its own counting allocator, released when this goes.
struct BuiltSet {
  BuiltSet(std::span<const uint8_t> lengths, uint32_t plain, std::span<const uint16_t> base,
           std::span<const uint8_t> extra, uint32_t requested_width)
      : width(requested_width) {
    result = BuildDecodeTable(lengths, plain, base, extra, &width, &table, allocator);
  }
  // Plain symbols only.
  BuiltSet(std::span<const uint8_t> lengths, uint32_t requested_width)
      : BuiltSet(lengths, static_cast<uint32_t>(lengths.size()), {}, {}, requested_width) {}
  ~BuiltSet() { FreeDecodeTable(table, allocator); }
  BuiltSet(const BuiltSet&) = delete;
  BuiltSet& operator=(const BuiltSet&) = delete;

  // The whole block the table lives in.
  std::span<const DecodeEntry> Block() const {
    if (table == nullptr || allocator.sizes.empty())
      return {};
    return {table, allocator.sizes.front()};
  }

  CountingTableAllocator allocator;
  uint32_t width;
  DecodeEntry* table = nullptr;
  TableResult result = TableResult::kBad;
};

// Follows a code's bits (first bit lowest) through the block as the decoder does: the
// primary entry, and for a link the entry of its sub-table that the bits after the
// primary ones choose.
DecodeEntry Walk(std::span<const DecodeEntry> block, uint32_t width, uint32_t bits) {
  constexpr DecodeEntry kNowhere = DecodeEntry::Leaf(DecodeEntry::kInvalid, 0, 0, 0);
  if (block.size() < (size_t{1} << width)) {
    ADD_FAILURE() << "a block of " << block.size() << " entries for a primary width " << width;
    return kNowhere;
  }
  const DecodeEntry entry = block[LowBits(bits, width)];
  if (!entry.IsLink())
    return entry;
  const size_t index = entry.SubTableOffset() + LowBits(bits >> entry.Bits(), entry.SubTableBits());
  if (index >= block.size()) {
    ADD_FAILURE() << "the link for bits " << bits << " leads past the block";
    return kNowhere;
  }
  EXPECT_FALSE(block[index].IsLink()) << "a third level for bits " << bits;
  return block[index];
}

// Every symbol's code leads to the symbol's leaf, whose code bits are the full code length.
void ExpectEveryCodeDecodes(std::span<const uint8_t> lengths, uint32_t plain,
                            std::span<const uint16_t> base, std::span<const uint8_t> extra,
                            const BuiltSet& set) {
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (uint32_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] == 0)
      continue;
    // The code followed by extra bits of all zeros, and of all ones.
    const uint32_t code = Reversed(codes[symbol], lengths[symbol]);
    for (const uint32_t bits : {code, code | ~0u << lengths[symbol]}) {
      ASSERT_TRUE(SameLeaf(Walk(set.Block(), set.width, bits),
                           SymbolLeaf(symbol, lengths[symbol], plain, base, extra), bits,
                           set.width))
          << "symbol " << symbol;
    }
  }
}
void ExpectEveryCodeDecodes(std::span<const uint8_t> lengths, const BuiltSet& set) {
  ExpectEveryCodeDecodes(lengths, static_cast<uint32_t>(lengths.size()), {}, {}, set);
}

// Every pattern of the longest length leads to the leaf of the code it starts with, or
// to an invalid entry as long as the longest code when no code owns it.
void ExpectEveryPatternDecodes(std::span<const uint8_t> lengths, const BuiltSet& set) {
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  const uint32_t longest = *std::max_element(lengths.begin(), lengths.end());
  for (uint32_t pattern = 0; pattern < (uint32_t{1} << longest); ++pattern) {
    Leaf expected{DecodeEntry::kInvalid, longest, 0, 0};
    for (uint32_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0 &&
          LowBits(pattern, lengths[symbol]) == Reversed(codes[symbol], lengths[symbol]))
        expected = {symbol < 256 ? DecodeEntry::kLiteral : DecodeEntry::kEndOfBlock,
                    lengths[symbol], 0, symbol};
    }
    ASSERT_TRUE(SameLeaf(Walk(set.Block(), set.width, pattern), expected, pattern, set.width))
        << "pattern " << pattern;
  }
}

// The set took exactly one block: the primary table, then sub-tables that each link's
// width and offset place inside the block, none overlapping another or the primary
// table, and together filling the rest of the block.
::testing::AssertionResult IsOneTightBlock(const BuiltSet& set) {
  if (set.allocator.allocations != 1 || set.allocator.sizes.size() != 1)
    return ::testing::AssertionFailure() << set.allocator.allocations << " allocations";
  const std::span<const DecodeEntry> block = set.Block();
  const size_t primary_size = size_t{1} << set.width;
  std::vector<std::pair<size_t, size_t>> regions = {{0, primary_size}};
  size_t sub_entries = 0;
  for (size_t index = 0; index < primary_size && index < block.size(); ++index) {
    const DecodeEntry link = block[index];
    if (!link.IsLink())
      continue;
    const size_t start = link.SubTableOffset();
    const size_t end = start + (size_t{1} << link.SubTableBits());
    if (link.Bits() != set.width || end > block.size()) {
      return ::testing::AssertionFailure()
             << "the link at " << index << " drops " << link.Bits() << " bits and leads to entries "
             << start << " to " << end << " of " << block.size();
    }
    regions.emplace_back(start, end);
    sub_entries += end - start;
  }
  if (block.size() != primary_size + sub_entries) {
    return ::testing::AssertionFailure()
           << "a block of " << block.size() << " entries for " << primary_size << " primary and "
           << sub_entries << " sub-table entries";
  }
  std::sort(regions.begin(), regions.end());
  for (size_t i = 1; i < regions.size(); ++i) {
    if (regions[i].first < regions[i - 1].second)
      return ::testing::AssertionFailure() << "the sub-table at " << regions[i].first
                                           << " overlaps the table at " << regions[i - 1].first;
  }
  return ::testing::AssertionSuccess();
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

// Lengths 1 to 15 and a second 15: a complete set as deep as DEFLATE allows.
std::vector<uint8_t> DeepestCompleteLengths() {
  std::vector<uint8_t> lengths;
  for (uint8_t length = 1; length <= 15; ++length)
    lengths.push_back(length);
  lengths.push_back(15);
  return lengths;
}

TEST(DecodeTable, RefusesASetWithoutCodesAndLeavesItsOutputsAlone) {
  const std::vector<uint8_t> lengths(19, 0);
  uint32_t width = 7;
  DecodeEntry sentinel{};
  DecodeEntry* table = &sentinel;
  CountingTableAllocator counting;
  EXPECT_EQ(BuildDecodeTable(lengths, 19, {}, {}, &width, &table, counting), TableResult::kBad);
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(table, &sentinel);
  EXPECT_EQ(counting.allocations, 0u);
}

TEST(DecodeTable, RefusesOverSubscribedSetsAndLengthsAbove15) {
  std::vector<uint8_t> complete_up_to_16 = DeepestCompleteLengths();
  complete_up_to_16.back() = 16;
  complete_up_to_16.push_back(16);
  const std::vector<uint8_t> cases[] = {
      {1, 1, 1},         {2, 2, 2, 2, 2}, {1, 2, 3, 3, 3}, {16}, {1, 2, 16},
      complete_up_to_16,  // would be complete if 16 bits were allowed
  };
  for (const std::vector<uint8_t>& lengths : cases) {
    uint32_t width = 7;
    DecodeEntry sentinel{};
    DecodeEntry* table = &sentinel;
    CountingTableAllocator counting;
    EXPECT_EQ(BuildDecodeTable(lengths, static_cast<uint32_t>(lengths.size()), {}, {}, &width,
                               &table, counting),
              TableResult::kBad)
        << ::testing::PrintToString(lengths);
    EXPECT_EQ(table, &sentinel);
    EXPECT_EQ(counting.allocations, 0u);
  }
}

TEST(DecodeTable, ReportsAnIncompleteSetAndMarksItsFreePatternsInvalid) {
  const std::vector<uint8_t> lengths = {1, 2};
  const BuiltSet set(lengths, 7);
  ASSERT_EQ(set.result, TableResult::kIncomplete);
  ASSERT_EQ(set.width, 7u);  // wider than the longest code: the four patterns repeat
  // Code 0 (symbol 0), code 10 (symbol 1), pattern 11 free. Indexes are bit-reversed.
  const std::span<const DecodeEntry> block = set.Block();
  ASSERT_EQ(block.size(), 128u);
  for (uint32_t index = 4; index < block.size(); ++index)
    ASSERT_EQ(block[index].word, block[index % 4].word) << index;
  EXPECT_TRUE(SameLeaf(block[0], {DecodeEntry::kLiteral, 1, 0, 0}));
  EXPECT_TRUE(SameLeaf(block[2], {DecodeEntry::kLiteral, 1, 0, 0}));
  EXPECT_TRUE(SameLeaf(block[1], {DecodeEntry::kLiteral, 2, 0, 1}));
  EXPECT_TRUE(SameLeaf(block[3], {DecodeEntry::kInvalid, 2, 0, 0}));
}

TEST(DecodeTable, MarksFreePatternsInvalidInSubTablesAsLongAsTheLongestCode) {
  // Codes 0, 10, 110 and 1110000000: every other pattern of ten bits from 111 on is free,
  // and at width 5 they lie in sub-tables.
  const std::vector<uint8_t> lengths = {1, 2, 3, 10};
  const BuiltSet set(lengths, 4);
  ASSERT_EQ(set.result, TableResult::kIncomplete);
  EXPECT_EQ(set.width, 5u);
  EXPECT_TRUE(IsOneTightBlock(set));
  ExpectEveryPatternDecodes(lengths, set);
}

TEST(DecodeTable, AcceptsAnIncompleteSetOfExactlyOneLength) {
  for (uint8_t length = 1; length <= 15; ++length) {
    const uint8_t lengths[1] = {length};
    const BuiltSet set(lengths, 0, kDistanceBase, kDistanceExtra, 6);
    ASSERT_EQ(set.result, TableResult::kComplete) << int{length};
    EXPECT_EQ(set.width, std::max(6u, (length + 1u) / 2));
    EXPECT_TRUE(IsOneTightBlock(set)) << int{length};
    // The one code (all zeros, distance 1); every other pattern is invalid.
    for (uint32_t pattern = 0; pattern < (1u << std::max<uint32_t>(length, set.width)); ++pattern) {
      const Leaf expected = LowBits(pattern, length) == 0
                                ? Leaf{0, length, 0, 1}
                                : Leaf{DecodeEntry::kInvalid, length, 0, 0};
      ASSERT_TRUE(SameLeaf(Walk(set.Block(), set.width, pattern), expected, pattern, set.width))
          << "length " << int{length} << ", pattern " << pattern;
    }
  }
}

TEST(DecodeTable, KeepsTheRequestedWidthUnlessItIsLessThanHalfTheLongestCode) {
  const std::vector<uint8_t> deepest = DeepestCompleteLengths();
  std::vector<uint8_t> up_to_9(deepest.begin(), deepest.begin() + 9);
  up_to_9.push_back(9);
  struct Case {
    std::vector<uint8_t> lengths;
    uint32_t requested;
    uint32_t used;
  };
  const Case cases[] = {
      {{3, 3, 3, 3, 3, 3, 3, 3}, 2, 2},  // every code in a sub-table
      {{1, 2, 3, 3}, 9, 9},              // wider than the longest code
      {deepest, 2, 8},                   // raised to half of 15 bits, rounded up
      {deepest, 11, 11},
      {up_to_9, 3, 5},
      {up_to_9, 1, 5},
  };
  for (const Case& c : cases) {
    const BuiltSet set(c.lengths, c.requested);
    ASSERT_EQ(set.result, TableResult::kComplete);
    EXPECT_EQ(set.width, c.used) << "requested " << c.requested;
    EXPECT_TRUE(IsOneTightBlock(set));
    ExpectEveryCodeDecodes(c.lengths, set);
  }
}

TEST(DecodeTable, DecodesTheExampleCodeOfTheFormat) {
  // ABCDEFGH with lengths 3 3 3 3 3 2 4 4: F=00, A=010 ... E=110, G=1110, H=1111.
  const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
  const BuiltSet set(lengths, 4);
  ASSERT_EQ(set.result, TableResult::kComplete);
  EXPECT_EQ(set.width, 4u);
  ExpectEveryCodeDecodes(lengths, set);
  EXPECT_TRUE(SameLeaf(Walk(set.Block(), 4, Reversed(0b00, 2)), {DecodeEntry::kLiteral, 2, 0, 5}));
  EXPECT_TRUE(
      SameLeaf(Walk(set.Block(), 4, Reversed(0b1111, 4)), {DecodeEntry::kLiteral, 4, 0, 7}));
}

TEST(DecodeTable, TakesValuesAndKindsFromTheListsAbovePlainSymbols) {
  // The fixed literal/length code: 256 is the end of a block, 257 to 285 lengths, 286 and
  // 287 invalid.
  const auto& lengths = kFixedLiteralLengths;
  const BuiltSet set(lengths, kFirstLengthSymbol, kLengthBase, kLengthExtra, kLiteralTableWidth);
  ASSERT_EQ(set.result, TableResult::kComplete);
  EXPECT_EQ(set.width, kLiteralTableWidth);
  EXPECT_TRUE(IsOneTightBlock(set));
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (uint32_t symbol = 0; symbol < 288; ++symbol) {
    // The code, followed by extra bits of all ones.
    const uint32_t bits = Reversed(codes[symbol], lengths[symbol]) | ~0u << lengths[symbol];
    const DecodeEntry leaf = Walk(set.Block(), set.width, bits);
    const uint32_t length = lengths[symbol];
    Leaf expected{DecodeEntry::kLiteral, length, 0, symbol};
    if (symbol == 256)
      expected = {DecodeEntry::kEndOfBlock, length, 0, 256};
    else if (symbol > 256 && symbol < 286)
      expected = {0, length, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]};
    else if (symbol >= 286)
      expected = {DecodeEntry::kInvalid, length, 0, 0};
    EXPECT_TRUE(SameLeaf(leaf, expected, bits, set.width)) << "symbol " << symbol;
  }
}

TEST(DecodeTable, FixedDistanceSetIsIncompleteWithTwoInvalidPatterns) {
  const std::vector<uint8_t> lengths(30, kFixedDistanceLength);
  const BuiltSet set(lengths, 0, kDistanceBase, kDistanceExtra, kDistanceTableWidth);
  ASSERT_EQ(set.result, TableResult::kIncomplete);
  EXPECT_EQ(set.width, kDistanceTableWidth);
  const std::span<const DecodeEntry> block = set.Block();
  ASSERT_EQ(block.size(), 1u << kDistanceTableWidth);
  // Each code followed by extra bits of all ones: distances 4 to 8 (1 or 2 extra bits)
  // carry their extra bits in the 8-bit table, distance 24577 (13) cannot.
  const auto with_ones = [](uint32_t code) { return Reversed(code, 5) | 0xE0u; };
  EXPECT_TRUE(SameLeaf(block[with_ones(30)], {DecodeEntry::kInvalid, 5, 0, 0}));
  EXPECT_TRUE(SameLeaf(block[with_ones(31)], {DecodeEntry::kInvalid, 5, 0, 0}));
  EXPECT_TRUE(SameLeaf(block[with_ones(29)], {0, 5, 13, 24577}, with_ones(29), set.width));
  EXPECT_TRUE(SameLeaf(block[with_ones(0)], {0, 5, 0, 1}, with_ones(0), set.width));
  EXPECT_TRUE(SameLeaf(block[with_ones(4)], {0, 5, 1, 5}, with_ones(4), set.width));
  EXPECT_TRUE(SameLeaf(block[with_ones(7)], {0, 5, 2, 13}, with_ones(7), set.width));
  EXPECT_EQ(block[with_ones(7)].Value(), 16u);
}

TEST(DecodeTable, KeepsLongCodesInOneSubTableBehindThePrimaryTable) {
  // The codes longer than the primary width share its all-ones prefix: one sub-table
  // right behind the primary table, whose entries name each code whole.
  struct Case {
    uint32_t requested;
    uint32_t width;     // 2 is raised to half of 15 bits
    uint32_t sub_bits;  // what the longest code needs beyond the width
  };
  const std::vector<uint8_t> lengths = DeepestCompleteLengths();
  const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (const Case c : {Case{9, 9, 6}, Case{2, 8, 7}}) {
    SCOPED_TRACE(::testing::Message() << "requested width " << c.requested);
    const BuiltSet set(lengths, c.requested);
    ASSERT_EQ(set.result, TableResult::kComplete);
    ASSERT_EQ(set.width, c.width);
    ASSERT_TRUE(IsOneTightBlock(set));
    EXPECT_EQ(set.Block().size(), (1u << c.width) + (1u << c.sub_bits));
    const DecodeEntry link = set.Block()[(1u << c.width) - 1];
    ASSERT_TRUE(link.IsLink());
    EXPECT_EQ(link.Bits(), c.width);
    EXPECT_EQ(link.SubTableBits(), c.sub_bits);
    EXPECT_EQ(link.SubTableOffset(), 1u << c.width);
    for (uint32_t symbol = c.width; symbol < lengths.size(); ++symbol) {
      const DecodeEntry leaf =
          Walk(set.Block(), set.width, Reversed(codes[symbol], lengths[symbol]));
      EXPECT_EQ(leaf.CodeBits(), lengths[symbol]) << "symbol " << symbol;
      EXPECT_EQ(leaf.Bits(), lengths[symbol]) << "symbol " << symbol;
    }
    ExpectEveryPatternDecodes(lengths, set);
  }
}

TEST(DecodeTable, ReleasesTheOneBlockOfASet) {
  CountingTableAllocator counting;
  uint32_t width = 2;
  DecodeEntry* table = nullptr;
  const std::vector<uint8_t> lengths = DeepestCompleteLengths();
  ASSERT_EQ(BuildDecodeTable(lengths, static_cast<uint32_t>(lengths.size()), {}, {}, &width, &table,
                             counting),
            TableResult::kComplete);
  ASSERT_EQ(counting.live.size(), 1u);
  EXPECT_EQ(*counting.live.begin(), table);
  FreeDecodeTable(table, counting);
  EXPECT_EQ(counting.releases, 1u);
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
    // Symbols from `plain` on are lengths or distances, each with its own base and extra
    // bits, so that a leaf names its symbol.
    const uint32_t plain = random() % (symbols + 1);
    std::vector<uint16_t> base;
    std::vector<uint8_t> extra;
    for (uint32_t symbol = plain; symbol < symbols; ++symbol) {
      base.push_back(static_cast<uint16_t>(0x8000 | symbol));
      extra.push_back(static_cast<uint8_t>(symbol % 14));
    }
    const BuiltSet set(lengths, plain, base, extra, 1 + random() % 12);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", width " << set.width);
    ASSERT_EQ(set.result, TableResult::kComplete);
    ASSERT_TRUE(IsOneTightBlock(set));
    ASSERT_NO_FATAL_FAILURE(ExpectEveryCodeDecodes(lengths, plain, base, extra, set));
    // No pattern of a complete set is invalid.
    for (const DecodeEntry& entry : set.Block())
      ASSERT_FALSE(entry.IsInvalid());
  }
}

TEST(DecodeTable, HoldsNothingWhenTheAllocationFails) {
  const std::vector<uint8_t> deepest = DeepestCompleteLengths();
  const std::vector<uint8_t> fixed(kFixedLiteralLengths.begin(), kFixedLiteralLengths.end());
  for (const std::vector<uint8_t>* lengths : {&deepest, &fixed}) {
    CountingTableAllocator counting;
    counting.fail_at = 1;
    DecodeEntry sentinel{};
    DecodeEntry* table = &sentinel;
    uint32_t width = 6;
    EXPECT_EQ(BuildDecodeTable(*lengths, static_cast<uint32_t>(lengths->size()), {}, {}, &width,
                               &table, counting),
              TableResult::kOutOfMemory);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(counting.allocations, 1u);
    EXPECT_EQ(counting.releases, 0u);
    EXPECT_TRUE(counting.live.empty());
  }
}

TEST(DecodeTable, FreeingNullDoesNothing) {
  CountingTableAllocator counting;
  FreeDecodeTable(nullptr, counting);
  EXPECT_EQ(counting.releases, 0u);
}

// ==== The tables against a model of canonical codes ====================================
//
// A slow model of everything BuildDecodeTable hands out, written from what the tables mean
// rather than from how the builder walks the codes: each entry is found by asking which
// code owns its index. The builder is compared with it entry by entry, through the links
// it wrote; where in the block it puts each sub-table is its own choice, as long as the
// sub-tables fill the block behind the primary table without overlapping.

// A set to build: lengths, the plain symbols, rows for the others, the requested width.
struct TableInput {
  std::vector<uint8_t> lengths;
  uint32_t plain;
  std::vector<uint16_t> base;
  std::vector<uint8_t> extra;
  uint32_t width;
};

// A code of the set: its bits as the input presents them (first bit lowest) and the leaf
// it decodes to, whose code bits are its length. The free patterns of an incomplete set
// are the last codes of the longest length, with invalid leaves.
struct ModelCode {
  uint32_t bits;
  Leaf leaf;
};

// An entry of the primary table: a leaf, or a link to the sub-table of its index.
struct ModelEntry {
  bool link;
  Leaf leaf;           // when not a link
  uint32_t sub_width;  // when a link
  std::vector<Leaf> sub_table;
};

struct Model {
  TableResult result = TableResult::kBad;
  uint32_t width = 0;  // as BuildDecodeTable reports it
  std::vector<ModelEntry> primary;
};

// The codes in canonical order: by length, within a length by symbol, then the free
// patterns.
std::vector<ModelCode> ModelCodes(const TableInput& input, uint32_t longest,
                                  uint32_t free_patterns) {
  const std::vector<uint32_t> canonical = CanonicalCodes(input.lengths);
  std::vector<ModelCode> codes;
  for (uint32_t length = 1; length <= 15; ++length) {
    for (uint32_t symbol = 0; symbol < input.lengths.size(); ++symbol) {
      if (input.lengths[symbol] == length)
        codes.push_back({Reversed(canonical[symbol], length),
                         SymbolLeaf(symbol, length, input.plain, input.base, input.extra)});
    }
  }
  const uint32_t patterns = uint32_t{1} << longest;
  for (uint32_t code = patterns - free_patterns; code < patterns; ++code)
    codes.push_back({Reversed(code, longest), {DecodeEntry::kInvalid, longest, 0, 0}});
  return codes;
}

uint64_t CodeKey(uint32_t length, uint32_t bits) {
  return uint64_t{length} << 32 | bits;
}

// The leaf of the code of `first` to `last` bits that the bits start with, if any.
const Leaf* OwnerOf(const std::map<uint64_t, ModelCode>& code_at, uint32_t bits, uint32_t first,
                    uint32_t last) {
  for (uint32_t length = first; length <= last; ++length) {
    const auto code = code_at.find(CodeKey(length, LowBits(bits, length)));
    if (code != code_at.end())
      return &code->second.leaf;
  }
  return nullptr;
}

Model BuildModel(const TableInput& input) {
  Model model;
  model.width = input.width;
  if (input.lengths.size() > 288)
    return model;  // more symbols than DEFLATE has: a caller's mistake
  uint32_t shortest = 16;
  uint32_t longest = 0;
  for (const uint8_t length : input.lengths) {
    if (length > 15)
      return model;
    if (length != 0) {
      shortest = std::min<uint32_t>(shortest, length);
      longest = std::max<uint32_t>(longest, length);
    }
  }
  if (longest == 0)
    return model;
  model.width = std::max(input.width, (longest + 1) / 2);
  // Patterns of the longest length that the codes take.
  uint64_t taken = 0;
  for (const uint8_t length : input.lengths) {
    if (length != 0)
      taken += uint64_t{1} << (longest - length);
  }
  if (taken > (uint64_t{1} << longest))
    return model;
  const auto free_patterns = static_cast<uint32_t>((uint64_t{1} << longest) - taken);
  model.result = free_patterns != 0 && input.lengths.size() != 1 ? TableResult::kIncomplete
                                                                 : TableResult::kComplete;

  std::map<uint64_t, ModelCode> code_at;
  for (const ModelCode& code : ModelCodes(input, longest, free_patterns))
    code_at[CodeKey(code.leaf.code_bits, code.bits)] = code;
  // The longer codes that start with an index of the primary table: its sub-table is as
  // wide as the longest of them needs beyond the primary bits.
  const uint32_t width = model.width;
  std::vector<uint32_t> sub_width(size_t{1} << width, 0);
  for (const auto& [key, code] : code_at) {
    uint32_t& widest = sub_width[LowBits(code.bits, width)];
    if (code.leaf.code_bits > width)
      widest = std::max(widest, code.leaf.code_bits - width);
  }
  for (uint32_t index = 0; index < (uint32_t{1} << width); ++index) {
    ModelEntry entry{false, {}, 0, {}};
    if (const Leaf* leaf = OwnerOf(code_at, index, 1, width)) {
      entry.leaf = *leaf;
    } else {
      entry.link = true;
      entry.sub_width = sub_width[index];
      for (uint32_t sub = 0; sub < (uint32_t{1} << entry.sub_width); ++sub) {
        const Leaf* owner =
            OwnerOf(code_at, index | sub << width, width + 1, width + entry.sub_width);
        if (owner == nullptr) {
          ADD_FAILURE() << "no code of the model owns index " << sub << " below " << index;
          return model;
        }
        entry.sub_table.push_back(*owner);
      }
    }
    model.primary.push_back(entry);
  }
  return model;
}

// Builds the set and expects what the model says: result, width, one block of the right
// size, every entry of the primary table and of the sub-tables its links lead to; then
// fails the allocation and expects nothing held.
void ExpectTheTablesOfTheModel(const TableInput& input) {
  const Model model = BuildModel(input);
  const BuiltSet set(input.lengths, input.plain, input.base, input.extra, input.width);
  ASSERT_EQ(set.result, model.result);
  EXPECT_EQ(set.width, model.width);
  if (set.result == TableResult::kBad) {
    EXPECT_EQ(set.allocator.allocations, 0u);
    uint32_t width = input.width;
    DecodeEntry sentinel{};
    DecodeEntry* table = &sentinel;
    CountingTableAllocator counting;
    BuildDecodeTable(input.lengths, input.plain, input.base, input.extra, &width, &table, counting);
    EXPECT_EQ(table, &sentinel) << "a refused set set the table";
    return;
  }
  ASSERT_TRUE(IsOneTightBlock(set));
  const std::span<const DecodeEntry> block = set.Block();
  for (uint32_t index = 0; index < model.primary.size(); ++index) {
    const ModelEntry& expected = model.primary[index];
    const DecodeEntry actual = block[index];
    if (!expected.link) {
      ASSERT_TRUE(SameLeaf(actual, expected.leaf, index, model.width)) << "index " << index;
      continue;
    }
    ASSERT_TRUE(actual.IsLink()) << "index " << index;
    ASSERT_EQ(actual.SubTableBits(), expected.sub_width) << "index " << index;
    for (uint32_t sub = 0; sub < expected.sub_table.size(); ++sub) {
      ASSERT_TRUE(SameLeaf(block[actual.SubTableOffset() + sub], expected.sub_table[sub],
                           index | sub << model.width))
          << "index " << sub << " of the sub-table at " << index;
    }
  }

  CountingTableAllocator failing;
  failing.fail_at = 1;
  uint32_t width = input.width;
  DecodeEntry sentinel{};
  DecodeEntry* table = &sentinel;
  EXPECT_EQ(BuildDecodeTable(input.lengths, input.plain, input.base, input.extra, &width, &table,
                             failing),
            TableResult::kOutOfMemory);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(width, model.width);
  EXPECT_EQ(failing.allocations, 1u);
  EXPECT_TRUE(failing.live.empty());
}

// ---- Families of sets --------------------------------------------------------------------

std::vector<uint8_t> SomeCompleteLengths(TestRandom& random) {
  const uint32_t symbols = 2 + random() % 287;
  const uint32_t coded = 2 + random() % (symbols - 1);
  const uint32_t needed = 32 - static_cast<uint32_t>(std::countl_zero(coded - 1));
  const uint32_t max_length = std::max<uint32_t>(15 - random() % 10, needed);
  return RandomCompleteLengths(symbols, coded, max_length, random);
}

// Complete sets with a few codes taken out: free patterns at one or more lengths.
std::vector<uint8_t> SomeIncompleteLengths(TestRandom& random) {
  std::vector<uint8_t> lengths = SomeCompleteLengths(random);
  for (uint32_t drop = 1 + random() % 3; drop > 0; --drop) {
    const size_t symbol = random() % lengths.size();
    if (std::count(lengths.begin(), lengths.end(), 0) + 1 < static_cast<ptrdiff_t>(lengths.size()))
      lengths[symbol] = 0;
  }
  return lengths;
}

// Complete sets with one code shortened or one more code: over-subscribed.
std::vector<uint8_t> SomeOverSubscribedLengths(TestRandom& random) {
  std::vector<uint8_t> lengths = SomeCompleteLengths(random);
  const size_t symbol = random() % lengths.size();
  if (lengths[symbol] > 1)
    --lengths[symbol];
  else
    lengths.push_back(static_cast<uint8_t>(1 + random() % 15));
  return lengths;
}

// Every symbol of one length, a few without a code: complete when they take all patterns.
std::vector<uint8_t> SomeEqualLengths(TestRandom& random) {
  const uint8_t length = static_cast<uint8_t>(1 + random() % 9);
  const uint32_t symbols = 1 + random() % std::min<uint32_t>(288, 1u << length);
  std::vector<uint8_t> lengths(symbols, length);
  if (random() % 2 == 0)
    lengths[random() % symbols] = 0;
  return lengths;
}

// Lengths drawn at random, short ones rarely: mostly over-subscribed, some incomplete,
// some with lengths above 15.
std::vector<uint8_t> SomeRandomLengths(TestRandom& random) {
  std::vector<uint8_t> lengths(1 + random() % 288);
  const uint32_t top = random() % 4 == 0 ? 18 : 16;
  for (uint8_t& length : lengths)
    length = random() % 3 == 0 ? 0 : static_cast<uint8_t>(std::max(random() % top, random() % top));
  return lengths;
}

// A few short codes, then every other pattern taken by codes of one longer length (at
// times one left free): sub-trees whose first code lies far below the primary table.
std::vector<uint8_t> ShortThenLongLengths(TestRandom& random) {
  for (;;) {
    const uint32_t short_length = 1 + random() % 6;
    const uint32_t short_codes = 1 + random() % ((1u << short_length) - 1);
    const uint32_t long_length = short_length + 1 + random() % (15 - short_length);
    const uint32_t long_codes = ((1u << short_length) - short_codes)
                                << (long_length - short_length);
    if (short_codes + long_codes > 288)
      continue;
    std::vector<uint8_t> lengths(short_codes, static_cast<uint8_t>(short_length));
    lengths.resize(short_codes + long_codes, static_cast<uint8_t>(long_length));
    if (random() % 3 == 0)
      lengths.back() = 0;
    std::shuffle(lengths.begin(), lengths.end(), random);
    return lengths;
  }
}

// One symbol, of any length including none and one too long.
std::vector<uint8_t> OneSymbol(TestRandom& random) {
  return {static_cast<uint8_t>(random() % 17)};
}

struct TableFamily {
  const char* what;
  std::vector<uint8_t> (*lengths)(TestRandom& random);
  int rounds;
  uint32_t seed;
};

class MatchesCanonicalCodes : public ::testing::TestWithParam<TableFamily> {};

TEST_P(MatchesCanonicalCodes, ForEveryWidthTheDecoderAsksAndOthers) {
  const TableFamily& family = GetParam();
  // The widths the decoder asks for (literal/length, distance, code lengths), then any.
  constexpr uint32_t kDecoderWidths[] = {kLiteralTableWidth, kDistanceTableWidth,
                                         kCodeLengthTableWidth};
  TestRandom random(family.seed);
  for (int round = 0; round < family.rounds; ++round) {
    TableInput input;
    input.lengths = family.lengths(random);
    const auto n = static_cast<uint32_t>(input.lengths.size());
    const uint32_t plain_choice = random() % 4;
    input.plain = plain_choice == 0   ? n + random() % 300  // at or past the last symbol
                  : plain_choice == 1 ? std::min<uint32_t>(257, n)
                  : plain_choice == 2 ? 0
                                      : random() % (n + 1);
    for (uint32_t symbol = input.plain; symbol < n; ++symbol) {
      const uint8_t extra_bits =
          random() % 8 == 0 ? kInvalidExtra : static_cast<uint8_t>(random() % 14);
      // A base and its extra bits' largest value fit in 16 bits, as the lists' do.
      const uint32_t largest = extra_bits == kInvalidExtra ? 0 : (1u << extra_bits) - 1;
      input.base.push_back(static_cast<uint16_t>(random() % (0x10000 - largest)));
      input.extra.push_back(extra_bits);
    }
    input.width = round % 2 == 0
                      ? kDecoderWidths[static_cast<size_t>(round / 2) % std::size(kDecoderWidths)]
                      : 1 + random() % 12;
    SCOPED_TRACE(::testing::Message() << family.what << ", round " << round << ", width "
                                      << input.width << ", " << n << " symbols");
    ASSERT_NO_FATAL_FAILURE(ExpectTheTablesOfTheModel(input));
  }
}

constexpr TableFamily kTableFamilies[] = {
    {"complete sets", SomeCompleteLengths, 400, 1},
    {"incomplete sets", SomeIncompleteLengths, 300, 2},
    {"over-subscribed sets", SomeOverSubscribedLengths, 200, 3},
    {"sets of one length", SomeEqualLengths, 200, 4},
    {"random lengths", SomeRandomLengths, 300, 5},
    {"one symbol", OneSymbol, 60, 6},
    {"short codes then long ones", ShortThenLongLengths, 300, 7},
};

INSTANTIATE_TEST_SUITE_P(DecodeTable, MatchesCanonicalCodes, ::testing::ValuesIn(kTableFamilies),
                         testing::CaseName{});

// The fixed sets as the decoder builds them for every fixed block.
TEST(DecodeTable, FixedTablesMatchCanonicalCodes) {
  const auto& literal_lengths = kFixedLiteralLengths;
  ExpectTheTablesOfTheModel({{literal_lengths.begin(), literal_lengths.end()},
                             kFirstLengthSymbol,
                             {kLengthBase.begin(), kLengthBase.end()},
                             {kLengthExtra.begin(), kLengthExtra.end()},
                             kLiteralTableWidth});
  ExpectTheTablesOfTheModel({std::vector<uint8_t>(30, kFixedDistanceLength),
                             0,
                             {kDistanceBase.begin(), kDistanceBase.end()},
                             {kDistanceExtra.begin(), kDistanceExtra.end()},
                             kDistanceTableWidth});
}

}  // namespace
}  // namespace gzfmt::deflate
