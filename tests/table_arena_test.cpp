// The decoder's table arena: blocks cut in turn from its area, the area reused once every
// block is released, the heap beyond it, and tables built in it that decode as on the heap.
#include "deflate/table_arena.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "deflate/format.h"

namespace gzfmt::deflate {
namespace {

TEST(TableArena, CutsBlocksInTurnAndReusesTheAreaOnceAllAreReleased) {
  TableArena arena;
  DecodeEntry* const first = arena.Allocate(513);
  DecodeEntry* const second = arena.Allocate(65);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_GE(second, first + 513) << "blocks overlap";
  // Writing the whole of each block must not touch the other.
  for (int i = 0; i < 513; ++i)
    first[i].word = 1;
  for (int i = 0; i < 65; ++i)
    second[i].word = 2;
  EXPECT_EQ(first[512].word, 1u);

  arena.Release(first);
  DecodeEntry* const third = arena.Allocate(10);
  EXPECT_GE(third, second + 65) << "a block still in use was handed out again";
  arena.Release(second);
  arena.Release(third);
  EXPECT_EQ(arena.Allocate(10), first) << "the area is not reused once all is released";
}

TEST(TableArena, TakesFromTheHeapWhatTheAreaCannotHold) {
  TableArena arena;
  DecodeEntry* const big = arena.Allocate(TableArena::kAreaEntries - 100);
  DecodeEntry* const beyond = arena.Allocate(200);
  ASSERT_NE(beyond, nullptr);
  EXPECT_TRUE(beyond + 200 <= big || beyond >= big + TableArena::kAreaEntries)
      << "a heap block lies inside the area";
  for (int i = 0; i < 200; ++i)
    beyond[i].word = 3;
  arena.Release(beyond);  // back to the heap (the sanitizers see a leak or a bad free)
  arena.Release(big);
  EXPECT_EQ(arena.Allocate(1), big);
}

// The entry a 15-bit input pattern leads to, through a link if the primary entry is one.
DecodeEntry Leaf(const DecodeEntry* table, uint32_t width, uint32_t bits) {
  const DecodeEntry entry = table[bits & ((1u << width) - 1)];
  if (!entry.IsLink())
    return entry;
  return table[entry.SubTableOffset() +
               ((bits >> entry.Bits()) & ((1u << entry.SubTableBits()) - 1))];
}

// Whether a block lies in the arena object itself, that is in its area, and not on the heap.
bool InsideArena(const TableArena& arena, const DecodeEntry* block, size_t entries) {
  const auto* const start = reinterpret_cast<const unsigned char*>(&arena);
  const auto* const first = reinterpret_cast<const unsigned char*>(block);
  const std::less<const unsigned char*> before;
  return !before(first, start) &&
         !before(start + sizeof(TableArena), first + entries * sizeof(DecodeEntry));
}

TEST(TableArena, BuildsTheSameTablesAsTheHeapForACodeWithManySubTables) {
  // Codes of 1 to 14 bits and two of 15: sub-tables behind a primary table of 11 bits.
  std::vector<uint8_t> lengths(257, 0);
  for (uint32_t symbol = 0; symbol < 14; ++symbol)
    lengths[symbol] = static_cast<uint8_t>(symbol + 1);
  lengths[14] = 15;
  lengths[256] = 15;
  TableArena arena;
  uint32_t arena_width = deflate::kLiteralTableWidth;
  uint32_t heap_width = deflate::kLiteralTableWidth;
  DecodeEntry* in_arena = nullptr;
  DecodeEntry* on_heap = nullptr;
  ASSERT_EQ(BuildDecodeTable(lengths, deflate::kFirstLengthSymbol, deflate::kLengthBase,
                             deflate::kLengthExtra, &arena_width, &in_arena, arena),
            deflate::TableResult::kComplete);
  ASSERT_EQ(BuildDecodeTable(lengths, deflate::kFirstLengthSymbol, deflate::kLengthBase,
                             deflate::kLengthExtra, &heap_width, &on_heap, HeapTableAllocator()),
            deflate::TableResult::kComplete);
  ASSERT_EQ(arena_width, heap_width);
  EXPECT_TRUE(InsideArena(arena, in_arena, size_t{1} << arena_width));
  for (uint32_t bits = 0; bits < (1u << 15); ++bits)
    ASSERT_EQ(Leaf(in_arena, arena_width, bits).word, Leaf(on_heap, heap_width, bits).word) << bits;
  FreeDecodeTable(in_arena, arena);
  FreeDecodeTable(on_heap, HeapTableAllocator());
}

}  // namespace
}  // namespace gzfmt::deflate
