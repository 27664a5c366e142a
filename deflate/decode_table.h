// Decode tables: the two-level lookup tables through which the inflate decoder turns
// Huffman codes into symbols. This file builds and releases them and does nothing else.
//
// A table of width w has 2^w entries and is indexed by the next w input bits (the bit
// buffer AND the mask for w bits; bits arrive least significant first, so a code's first
// bit is the lowest index bit). A code shorter than its table's width fills every entry
// whose low bits equal the code. A code longer than the primary width goes on in a
// sub-table: the primary entry for its first bits is a link to it, and the sub-table is
// indexed by the bits that follow. The primary width is at least half the longest code,
// so no code needs a third level; it does not depend on the code set otherwise, so the
// decoder knows its tables' widths in advance.
//
// Storage: a code set is one block of entries from a TableAllocator, the primary table
// first and its sub-tables behind it; a link names its sub-table by the offset of its
// first entry from the block's start. An entry is one 32-bit word, so that the decoder's
// hot tables stay small in the cache and one load brings everything a symbol needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gzfmt::deflate {

// One table entry, a 32-bit word:
//   bits 0-7    the bits the entry consumes: the code's length, and for a length or a
//               distance its extra bits as well, so that one shift drops both; for a
//               link, the primary width. An entry in a sub-table counts the code's bits
//               from its first, so that nothing is dropped before the sub-table lookup
//               and a code found invalid there has consumed nothing. Where a length's
//               or a distance's code and all of its extra bits fit in the primary table,
//               each value of the extra bits has an entry of its own that carries the
//               whole value and counts them as its code's: an entry has extra bits left
//               to read when its bits exceed its code's length.
//   bits 8-11   the code's length (with the extra bits an entry carries); for a link,
//               its sub-table's width
//   bits 12-15  the kind, one flag or none (a length or a distance), so that bits 8-15
//               of a length or a distance are its code's length and nothing else
//   bits 16-31  the value: a literal byte, any symbol of the code-length code, symbol
//               256 at the end of a block, a base length or distance, or for a link the
//               offset of its sub-table from the start of the block
struct DecodeEntry {
  uint32_t word;

  static constexpr uint32_t kLiteral = 1u << 12;     // a literal byte or a code-length symbol
  static constexpr uint32_t kEndOfBlock = 1u << 13;  // symbol 256
  static constexpr uint32_t kLink = 1u << 14;        // the code goes on in a sub-table
  static constexpr uint32_t kInvalid = 1u << 15;     // a pattern no symbol owns
  static constexpr uint32_t kKinds = kLiteral | kEndOfBlock | kLink | kInvalid;

  static constexpr DecodeEntry Leaf(uint32_t kind, uint32_t length, uint32_t extra_bits,
                                    uint32_t value) {
    return {(value << 16) | kind | (length << 8) | (length + extra_bits)};
  }
  static constexpr DecodeEntry Link(uint32_t primary_bits, uint32_t sub_bits, uint32_t offset) {
    return {(offset << 16) | kLink | (sub_bits << 8) | primary_bits};
  }

  // The bits to drop once the entry is used (its code's, and a length's or a distance's
  // extra bits).
  constexpr uint32_t Bits() const { return word & 0xFF; }
  // The code's length: the bits that must be at hand before the entry can be trusted.
  constexpr uint32_t CodeBits() const { return (word >> 8) & 0xF; }
  // The same for a length or a distance, one instruction less: no kind bit to clear.
  constexpr uint32_t LengthOrDistanceCodeBits() const { return (word >> 8) & 0xFF; }
  constexpr uint32_t ExtraBits() const { return Bits() - CodeBits(); }
  constexpr uint32_t Value() const { return word >> 16; }
  constexpr bool IsLiteral() const { return (word & kLiteral) != 0; }
  constexpr bool IsLengthOrDistance() const { return (word & kKinds) == 0; }
  constexpr bool HasExtraBitsToRead() const { return Bits() != CodeBits(); }
  constexpr bool IsEndOfBlock() const { return (word & kEndOfBlock) != 0; }
  constexpr bool IsLink() const { return (word & kLink) != 0; }
  constexpr bool IsInvalid() const { return (word & kInvalid) != 0; }
  // For a link: the width of the sub-table and where it starts.
  constexpr uint32_t SubTableBits() const { return CodeBits(); }
  constexpr uint32_t SubTableOffset() const { return Value(); }
};
static_assert(sizeof(DecodeEntry) == 4);

// Results of BuildDecodeTable. The decoder turns the failed ones into block results.
enum class TableResult {
  kComplete,     // built; complete, or the one-length set that may be incomplete
  kIncomplete,   // built, but the set leaves patterns free (invalid entries)
  kBad,          // all lengths 0, or over-subscribed: no table
  kOutOfMemory,  // the block could not be allocated: no table, nothing held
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
//   lengths    code length of each symbol, 0 (no code) to 15; at most 288 of them.
//   plain      symbols below this value are plain: their entries carry the symbol itself
//              (literals, or the end of a block for symbol 256).
//   base/extra for symbol v >= plain, row v - plain gives the base value and the number
//              of extra bits (0 to 13), or kInvalidExtra for a symbol that stands for
//              nothing (lengths 286 and 287: invalid entries); the lists must have a row
//              for every symbol from plain to lengths.size() - 1, and a base plus the
//              largest value of its extra bits must fit in 16 bits.
//   width      in: the requested primary width, at most 15; out: the width used, the
//              request raised to half the longest code length where that is more. A
//              width beyond the longest code repeats each code's entry.
//   table      out: the block, to be released with FreeDecodeTable.
// kComplete and kIncomplete set *width and *table. kBad sets no table (with all lengths 0
// it does not set the width either); kOutOfMemory sets *table to null. An incomplete set
// gives kIncomplete, unless it is made of exactly one length (lengths.size() == 1), which
// gives kComplete; its free patterns are invalid entries, as long as the longest code.
TableResult BuildDecodeTable(std::span<const uint8_t> lengths, uint32_t plain,
                             std::span<const uint16_t> base, std::span<const uint8_t> extra,
                             uint32_t* width, DecodeEntry** table, TableAllocator& allocator);

// Releases a table block; null does nothing.
void FreeDecodeTable(DecodeEntry* table, TableAllocator& allocator);

}  // namespace gzfmt::deflate
