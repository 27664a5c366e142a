// Decode tables: the multi-level lookup tables through which the inflate decoder turns
// Huffman codes into symbols. This file builds and releases them and does nothing else.
//
// A table of width w has 2^w entries and is indexed by the next w input bits (the bit
// buffer AND the mask for w bits; bits arrive least significant first, so a code's first
// bit is the lowest index bit). A code shorter than its table's width fills every entry
// whose low bits equal the code. A code longer than the primary width goes on in a
// sub-table: the primary entry for its first bits is a link, and the sub-table is indexed
// by the bits that follow.
//
// Storage: each table, the primary one and every sub-table, is one block of 2^w + 1
// entries taken from a TableAllocator. The block's first entry is only the link to the
// next block allocated for the same code set (null in the last block); the table proper
// follows it. A code set is handed on as a pointer to its primary table, which is the
// first block of the chain, and FreeDecodeTable walks the chain and releases each block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gzfmt::deflate {

// One table entry. Fields, in this order:
//   operation  what the entry stands for:
//                0 to 14   a length or a distance; the operation is the number of extra
//                          bits that follow the code (0 to 5 for lengths, 0 to 13 for
//                          distances); value is the base length or distance
//                15        end of block; value is symbol 256
//                16        a literal byte, or any symbol of the code-length code; value
//                          is the symbol
//                17 to 98  a link: the code goes on in the sub-table `link`, indexed by
//                          the next (operation - 16) bits
//                99        an invalid code (a pattern no symbol owns); no value
//   bits       how many bits this entry consumes. For a leaf, the code's length minus the
//              bits that the tables above it consumed; for a link, the width of the
//              primary table.
//   value/link the symbol or base value (16 bits), or the sub-table. In the first entry
//              of a block, link is the next block's table (the chain).
struct DecodeEntry {
  uint8_t operation;
  uint8_t bits;
  union {
    uint16_t value;
    DecodeEntry* link;
  };
};

// Two bytes and a 16-bit value or a pointer: 8 bytes on a 32-bit build, 16 on a 64-bit one.
static_assert(sizeof(DecodeEntry) == 2 * sizeof(void*));

// Operation values with a name of their own.
inline constexpr uint8_t kOpMaxExtraBits = 14;
inline constexpr uint8_t kOpEndOfBlock = 15;
inline constexpr uint8_t kOpLiteral = 16;
inline constexpr uint8_t kOpLinkBase = 16;  // a link's operation is kOpLinkBase + width
inline constexpr uint8_t kOpInvalid = 99;

// Results of BuildDecodeTable. The decoder turns the failed ones into block results.
enum class TableResult {
  kComplete,     // built; complete, or the one-length set that may be incomplete
  kIncomplete,   // built, but the set leaves patterns free (invalid entries)
  kBad,          // all lengths 0, or over-subscribed: no table
  kOutOfMemory,  // a block could not be allocated: no table, nothing held
};

// Where table blocks come from. The decoder takes them from its own arena (TableArena),
// which falls back to the heap; tests substitute an allocator that counts blocks or fails
// a chosen allocation.
class TableAllocator {
 public:
  // A block of `entries` entries, or null when there is no memory.
  virtual DecodeEntry* Allocate(size_t entries) = 0;
  // Releases a block that Allocate gave.
  virtual void Release(DecodeEntry* block) = 0;

 protected:
  ~TableAllocator() = default;
};

// The global heap (operator new without exceptions).
TableAllocator& HeapTableAllocator();

// Builds the table for one code set.
//   lengths    code length of each symbol, 0 (no code) to 16; at most 288 of them.
//   plain      symbols below this value are plain: their entries carry the symbol itself
//              (operation 16, or 15 for symbol 256).
//   base/extra for symbol v >= plain, row v - plain gives the value and the operation
//              (an extra-bit count, or 99 for an invalid code); the lists must have a
//              row for every symbol from plain to lengths.size() - 1.
//   width      in: the requested primary width; out: the width used (the request raised
//              to the shortest code length and lowered to the longest).
//   table      out: the primary table, to be released with FreeDecodeTable.
// kComplete and kIncomplete set *width and *table. kBad sets no table (with all lengths 0
// it does not set the width either); kOutOfMemory sets *table to null after releasing
// every block of the set. An incomplete set gives kIncomplete, unless it is made of
// exactly one length (lengths.size() == 1), which gives kComplete; its free patterns are
// invalid entries.
TableResult BuildDecodeTable(std::span<const uint8_t> lengths, uint32_t plain,
                             std::span<const uint16_t> base, std::span<const uint8_t> extra,
                             uint32_t* width, DecodeEntry** table, TableAllocator& allocator);

// Releases every block of the set whose primary table this is; null does nothing.
void FreeDecodeTable(DecodeEntry* table, TableAllocator& allocator);

}  // namespace gzfmt::deflate
