// The table builder on its own: its four results, the widths it chooses, the entries it
// writes, the chain of blocks and its release, and failed allocations.
#include "deflate/decode_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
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
  deflate::TableResult result;
  uint32_t width;
  DecodeEntry* table;
};
Built BuildPlain(const std::vector<uint8_t>& lengths, uint32_t width,
                 TableAllocator& allocator = HeapTableAllocator()) {
  Built built{deflate::TableResult::kBad, width, nullptr};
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
  EXPECT_EQ(BuildDecodeTable(lengths, 19, {}, {}, &width, &table, HeapTableAllocator()),
            deflate::TableResult::kBad);
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(table, &sentinel);
}

TEST(DecodeTable, RefusesAnOverSubscribedSet) {
  CountingTableAllocator counting;
  EXPECT_EQ(BuildPlain({1, 1, 1}, 7, counting).result, deflate::TableResult::kBad);
  EXPECT_EQ(BuildPlain({2, 2, 2, 2, 2}, 7, counting).result, deflate::TableResult::kBad);
  EXPECT_EQ(BuildPlain({1, 2, 3, 3, 3}, 7, counting).result, deflate::TableResult::kBad);
  EXPECT_EQ(counting.allocations, 0u);
}

TEST(DecodeTable, ReportsAnIncompleteSetAndMarksItsFreePatternsInvalid) {
  Built built = BuildPlain({1, 2}, 7);
  ASSERT_EQ(built.result, deflate::TableResult::kIncomplete);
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
    Built built{deflate::TableResult::kBad, 6, nullptr};
    const uint8_t lengths[1] = {length};
    built.result = BuildDecodeTable(lengths, 0, deflate::kDistanceBase, deflate::kDistanceExtra,
                                    &built.width, &built.table, HeapTableAllocator());
    ASSERT_EQ(built.result, deflate::TableResult::kComplete) << int{length};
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
  ASSERT_EQ(built.result, deflate::TableResult::kComplete);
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
            deflate::TableResult::kComplete);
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
            deflate::TableResult::kIncomplete);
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
  ASSERT_EQ(built.result, deflate::TableResult::kComplete);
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
  ASSERT_EQ(built.result, deflate::TableResult::kComplete);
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
    ASSERT_EQ(built.result, deflate::TableResult::kComplete) << "round " << round;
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
    EXPECT_EQ(BuildDecodeTable(lengths, 16, {}, {}, &width, &table, counting),
              deflate::TableResult::kOutOfMemory);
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

// ==== The tables against a model of canonical codes ====================================
//
// A slow model of everything BuildDecodeTable hands out, written from what the tables mean
// rather than from how the builder walks the codes: each entry is found by asking which
// code owns its index. The builder is compared with it entry by entry, block by block.

// A set to build: lengths, the plain symbols, rows for the others, the requested width.
struct TableInput {
  std::vector<uint8_t> lengths;
  uint32_t plain;
  std::vector<uint16_t> base;
  std::vector<uint8_t> extra;
  uint32_t width;
};

// A code of the set: its bits as the input presents them (first bit lowest), its length
// and the leaf it decodes to. The free patterns of an incomplete set are the last codes
// of the longest length, with invalid leaves.
struct ModelCode {
  uint32_t bits;
  uint32_t length;
  uint8_t operation;
  uint16_t value;
};

// An entry; a link names its table by the table's place in allocation order.
struct ModelEntry {
  uint8_t operation;
  uint8_t bits;
  uint32_t value_or_table;
};

struct ModelTable {
  uint32_t consumed;  // the bits that the tables above it consume
  uint32_t prefix;    // those bits, first bit lowest
  uint32_t width;
  size_t first_code;  // its first code's place in canonical order
  std::vector<ModelEntry> entries;
};

struct Model {
  deflate::TableResult result = deflate::TableResult::kBad;
  uint32_t width = 0;              // as BuildDecodeTable reports it
  std::vector<ModelTable> tables;  // in the order their blocks are allocated
};

uint32_t LowBits(uint32_t value, uint32_t count) {
  return value & ((uint32_t{1} << count) - 1);
}

bool IsLink(uint8_t operation) {
  return operation > kOpLiteral && operation != kOpInvalid;
}

// The codes in canonical order: by length, within a length by symbol, then the free
// patterns.
std::vector<ModelCode> ModelCodes(const TableInput& input, uint32_t longest,
                                  uint32_t free_patterns) {
  const std::vector<uint32_t> canonical = CanonicalCodes(input.lengths);
  std::vector<ModelCode> codes;
  for (uint32_t length = 1; length <= 16; ++length) {
    for (uint32_t symbol = 0; symbol < input.lengths.size(); ++symbol) {
      if (input.lengths[symbol] != length)
        continue;
      ModelCode code{Reversed(canonical[symbol], length), length, 0, static_cast<uint16_t>(symbol)};
      if (symbol < input.plain) {
        code.operation = symbol < 256 ? kOpLiteral : kOpEndOfBlock;
      } else {
        code.operation = input.extra[symbol - input.plain];
        code.value = input.base[symbol - input.plain];
      }
      codes.push_back(code);
    }
  }
  const uint32_t patterns = uint32_t{1} << longest;
  for (uint32_t code = patterns - free_patterns; code < patterns; ++code)
    codes.push_back({Reversed(code, longest), longest, kOpInvalid, 0});
  return codes;
}

// The primary table, and a sub-table for every prefix of lw, 2 lw, ... bits that a longer
// code starts with, as wide as its longest code needs but at most lw. Blocks come in the
// order of the tables' first codes, a table before the sub-tables that share its first code.
// Tables are looked up by the bits above them and their prefix.
uint64_t TableKey(uint32_t consumed, uint32_t prefix) {
  return uint64_t{consumed} << 32 | prefix;
}

std::vector<ModelTable> ModelShapes(const std::vector<ModelCode>& codes, uint32_t lw) {
  std::vector<ModelTable> tables = {{0, 0, lw, 0, {}}};
  std::map<uint64_t, size_t> table_at;
  for (uint32_t consumed = lw; consumed < 16; consumed += lw) {
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i].length <= consumed)
        continue;
      const uint32_t prefix = LowBits(codes[i].bits, consumed);
      const auto [at, added] = table_at.try_emplace(TableKey(consumed, prefix), tables.size());
      if (added)
        tables.push_back({consumed, prefix, 0, i, {}});
      ModelTable& table = tables[at->second];
      table.width = std::max(table.width, std::min(codes[i].length - consumed, lw));
    }
  }
  std::stable_sort(tables.begin(), tables.end(), [](const ModelTable& a, const ModelTable& b) {
    return a.first_code != b.first_code ? a.first_code < b.first_code : a.consumed < b.consumed;
  });
  return tables;
}

// The entry at `index` of a table: the leaf of the code that continues the table's prefix
// with the index's low bits, else the link to the table whose prefix continues it with all
// of the index's bits.
ModelEntry ModelEntryAt(const std::map<uint64_t, ModelCode>& code_at,
                        const std::map<uint64_t, size_t>& table_at,
                        const std::vector<ModelTable>& tables, const ModelTable& table,
                        uint32_t index) {
  for (uint32_t bits = 1; bits <= table.width; ++bits) {
    const uint32_t length = table.consumed + bits;
    const auto code = code_at.find(uint64_t{length} << 32 |
                                   (table.prefix | LowBits(index, bits) << table.consumed));
    if (code != code_at.end())
      return {code->second.operation, static_cast<uint8_t>(bits), code->second.value};
  }
  const auto sub_table =
      table_at.find(TableKey(table.consumed + table.width, table.prefix | index << table.consumed));
  if (sub_table == table_at.end()) {
    ADD_FAILURE() << "no code of the model owns index " << index;
    return {0, 0, 0};
  }
  return {static_cast<uint8_t>(kOpLinkBase + tables[sub_table->second].width),
          static_cast<uint8_t>(table.width), static_cast<uint32_t>(sub_table->second)};
}

Model BuildModel(const TableInput& input) {
  Model model;
  model.width = input.width;
  if (input.lengths.size() > 288)
    return model;  // more symbols than DEFLATE has: a caller's mistake
  uint32_t shortest = 17;
  uint32_t longest = 0;
  for (const uint8_t length : input.lengths) {
    if (length > 16)
      return model;
    if (length != 0) {
      shortest = std::min<uint32_t>(shortest, length);
      longest = std::max<uint32_t>(longest, length);
    }
  }
  if (longest == 0)
    return model;
  model.width = std::clamp(input.width, shortest, longest);
  // Patterns of the longest length that the codes take.
  uint64_t taken = 0;
  for (const uint8_t length : input.lengths) {
    if (length != 0)
      taken += uint64_t{1} << (longest - length);
  }
  if (taken > (uint64_t{1} << longest))
    return model;
  const auto free_patterns = static_cast<uint32_t>((uint64_t{1} << longest) - taken);
  model.result = free_patterns != 0 && input.lengths.size() != 1 ? deflate::TableResult::kIncomplete
                                                                 : deflate::TableResult::kComplete;

  const std::vector<ModelCode> codes = ModelCodes(input, longest, free_patterns);
  std::map<uint64_t, ModelCode> code_at;
  for (const ModelCode& code : codes)
    code_at[uint64_t{code.length} << 32 | code.bits] = code;
  model.tables = ModelShapes(codes, model.width);
  std::map<uint64_t, size_t> table_at;
  for (size_t t = 0; t < model.tables.size(); ++t)
    table_at[TableKey(model.tables[t].consumed, model.tables[t].prefix)] = t;
  for (ModelTable& table : model.tables) {
    for (uint32_t index = 0; index < (uint32_t{1} << table.width); ++index)
      table.entries.push_back(ModelEntryAt(code_at, table_at, model.tables, table, index));
  }
  return model;
}

// Builds the set and expects what the model says: result, width, the blocks requested in
// order, the chain, every entry; then fails allocations (each of the first eight, and the
// last) and expects every block released.
void ExpectTheTablesOfTheModel(const TableInput& input) {
  const Model model = BuildModel(input);
  CountingTableAllocator counting;
  uint32_t width = input.width;
  DecodeEntry sentinel{};
  DecodeEntry* table = &sentinel;
  const deflate::TableResult result = BuildDecodeTable(input.lengths, input.plain, input.base,
                                                       input.extra, &width, &table, counting);
  ASSERT_EQ(result, model.result);
  EXPECT_EQ(width, model.width);
  if (result == deflate::TableResult::kBad) {
    EXPECT_EQ(table, &sentinel);
    EXPECT_EQ(counting.allocations, 0u);
    return;
  }
  std::vector<const DecodeEntry*> chain;
  for (const DecodeEntry* t = table; t != nullptr && chain.size() <= model.tables.size();
       t = t[-1].link)
    chain.push_back(t);
  ASSERT_EQ(chain.size(), model.tables.size());
  ASSERT_EQ(counting.sizes.size(), model.tables.size());
  for (size_t t = 0; t < chain.size(); ++t) {
    const ModelTable& expected = model.tables[t];
    ASSERT_EQ(counting.sizes[t], (size_t{1} << expected.width) + 1) << "block " << t;
    EXPECT_EQ(chain[t][-1].operation, 0) << "block " << t;
    EXPECT_EQ(chain[t][-1].bits, 0) << "block " << t;
    for (uint32_t index = 0; index < expected.entries.size(); ++index) {
      const DecodeEntry& actual = chain[t][index];
      const ModelEntry& entry = expected.entries[index];
      ASSERT_EQ(actual.operation, entry.operation) << "table " << t << " index " << index;
      ASSERT_EQ(actual.bits, entry.bits) << "table " << t << " index " << index;
      if (IsLink(entry.operation))
        ASSERT_EQ(actual.link, chain[entry.value_or_table]) << "table " << t << " index " << index;
      else
        ASSERT_EQ(actual.value, entry.value_or_table) << "table " << t << " index " << index;
    }
  }
  FreeDecodeTable(table, counting);
  EXPECT_TRUE(counting.live.empty());

  for (uint32_t fail_at = 1; fail_at <= counting.allocations; ++fail_at) {
    if (fail_at > 8 && fail_at < counting.allocations)
      continue;
    CountingTableAllocator failing;
    failing.fail_at = fail_at;
    width = input.width;
    table = &sentinel;
    EXPECT_EQ(BuildDecodeTable(input.lengths, input.plain, input.base, input.extra, &width, &table,
                               failing),
              deflate::TableResult::kOutOfMemory);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(width, model.width);
    EXPECT_EQ(failing.allocations, fail_at);
    EXPECT_TRUE(std::equal(failing.sizes.begin(), failing.sizes.end(), counting.sizes.begin()));
    EXPECT_TRUE(failing.live.empty()) << "allocation " << fail_at << " failed";
  }
}

// ---- Families of sets --------------------------------------------------------------------

std::vector<uint8_t> SomeCompleteLengths(TestRandom& random) {
  const uint32_t symbols = 2 + random() % 287;
  const uint32_t coded = 2 + random() % (symbols - 1);
  const uint32_t needed = 32 - static_cast<uint32_t>(std::countl_zero(coded - 1));
  const uint32_t max_length = std::max<uint32_t>(16 - random() % 10, needed);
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
    lengths.push_back(static_cast<uint8_t>(1 + random() % 16));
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
// some with lengths above 16.
std::vector<uint8_t> SomeRandomLengths(TestRandom& random) {
  std::vector<uint8_t> lengths(1 + random() % 288);
  const uint32_t top = random() % 4 == 0 ? 18 : 17;
  for (uint8_t& length : lengths)
    length = random() % 3 == 0 ? 0 : static_cast<uint8_t>(std::max(random() % top, random() % top));
  return lengths;
}

// A few short codes, then every other pattern taken by codes of one longer length (at
// times one left free): sub-trees whose first code lies more than one table down.
std::vector<uint8_t> ShortThenLongLengths(TestRandom& random) {
  for (;;) {
    const uint32_t short_length = 1 + random() % 6;
    const uint32_t short_codes = 1 + random() % ((1u << short_length) - 1);
    const uint32_t long_length = short_length + 1 + random() % (16 - short_length);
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

// One symbol, of any length including none.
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
  // The widths the decoder asks for (dynamic literal and distance, fixed, code lengths),
  // then any.
  constexpr uint32_t kDecoderWidths[] = {9, 6, 7, 5};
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
      input.base.push_back(static_cast<uint16_t>(random()));
      input.extra.push_back(random() % 8 == 0 ? kOpInvalid : static_cast<uint8_t>(random() % 15));
    }
    input.width = round % 2 == 0 ? kDecoderWidths[round / 2 % 4] : 1 + random() % 12;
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
  const auto& literal_lengths = deflate::kFixedLiteralLengths;
  ExpectTheTablesOfTheModel({{literal_lengths.begin(), literal_lengths.end()},
                             deflate::kFirstLengthSymbol,
                             {deflate::kLengthBase.begin(), deflate::kLengthBase.end()},
                             {deflate::kLengthExtra.begin(), deflate::kLengthExtra.end()},
                             deflate::kFixedLiteralWidth});
  ExpectTheTablesOfTheModel({std::vector<uint8_t>(30, deflate::kFixedDistanceLength),
                             0,
                             {deflate::kDistanceBase.begin(), deflate::kDistanceBase.end()},
                             {deflate::kDistanceExtra.begin(), deflate::kDistanceExtra.end()},
                             deflate::kFixedDistanceWidth});
}

}  // namespace
}  // namespace gzfmt::deflate
