#include "deflate/decode_table.h"

#include <bit>
#include <cstring>
#include <new>

#include "deflate/format.h"

namespace gzfmt::deflate {
namespace {

// Code lengths run from 1 to 15 (an entry keeps a code's length in four bits); index 0
// counts nothing.
constexpr uint32_t kMaxLength = kMaxCodeLength;
// Symbols of one set.
constexpr uint32_t kMaxSymbols = 288;

class HeapAllocator final : public TableAllocator {
 public:
  DecodeEntry* Allocate(size_t entries) override { return new (std::nothrow) DecodeEntry[entries]; }
  void Release(DecodeEntry* block) override { delete[] block; }
};

// What a symbol's code decodes to, less the length of its code: the symbol's entry for a
// code of length 0, to which a length adds itself.
struct Leaf {
  DecodeEntry entry;

  static Leaf Of(uint32_t kind, uint32_t extra_bits, uint32_t value) {
    return {DecodeEntry::Leaf(kind, 0, extra_bits, value)};
  }
  DecodeEntry WithLength(uint32_t length) const { return {entry.word + (length << 8) + length}; }
};

// The next canonical code of length k, counted in bit-reversed form (first bit lowest).
// Adding one to a code clears its trailing ones and sets the bit above them; reversed,
// that clears the ones that run down from bit k - 1 and sets the highest clear bit below
// bit k. Only the very last code of a set is all ones; the code after it, never used,
// comes out unchanged.
uint32_t NextCode(uint32_t code, uint32_t k) {
  // The | 1 spares the compiler a test for zero; it changes only the code after the
  // last, which is never used.
  const uint32_t top = std::bit_floor((~code & ((uint32_t{1} << k) - 1)) | 1);
  return (code & (top - 1)) | top;
}

// A code of k bits in the order the input presents it: first bit lowest.
uint32_t Reversed(uint32_t code, uint32_t k) {
  uint32_t reversed = 0;
  for (uint32_t bit = 0; bit < k; ++bit)
    reversed |= ((code >> bit) & 1) << (k - 1 - bit);
  return reversed;
}

// Repeats the first `filled` entries of a table until `size` of them are filled (both
// powers of 2). A table that holds the codes of up to k bits repeats every 2^k entries,
// since the bits after a code do not choose its entry.
void Replicate(DecodeEntry* table, uint32_t filled, uint32_t size) {
  for (; filled < size; filled *= 2)
    std::memcpy(table + filled, table, filled * sizeof(DecodeEntry));
}

// The codes of one set in canonical order, and how many of each length (the free
// patterns of an incomplete set counted at the longest length, after the real codes).
struct SortedCodes {
  uint32_t count[kMaxLength + 1] = {};
  uint32_t kmax = 0;
  uint32_t real_codes = 0;  // leaves past this index are free patterns: invalid entries
  Leaf* leaves = nullptr;   // kMaxSymbols of them
};

// The width of the sub-table opened for a code of length k, with `left` codes of length
// k still to place, this one included. It is the code's remaining length, widened while
// the codes of the next lengths still leave patterns of it free, up to the longest code's
// remaining length.
uint32_t SubTableWidth(const SortedCodes& codes, uint32_t primary, uint32_t k, uint32_t left) {
  const uint32_t widest = codes.kmax - primary;
  uint32_t j = k - primary;
  if (j < widest && (uint32_t{1} << j) > left) {
    uint32_t free_patterns = (uint32_t{1} << j) - left;
    for (;;) {
      ++j;
      if (j == widest)
        break;
      free_patterns *= 2;
      const uint32_t next_count = codes.count[primary + j];
      if (free_patterns <= next_count)
        break;
      free_patterns -= next_count;
    }
  }
  return j;
}

// The entry of the code at `next_leaf` in canonical order, `length` bits long.
DecodeEntry CodeEntry(const SortedCodes& codes, uint32_t next_leaf, uint32_t length) {
  if (next_leaf >= codes.real_codes)
    return DecodeEntry::Leaf(DecodeEntry::kInvalid, length, 0, 0);
  return codes.leaves[next_leaf].WithLength(length);
}

// The codes longer than the primary width, each in the sub-table of its first `primary`
// bits; a code whose first bits differ from its predecessor's starts the next sub-table,
// laid behind the ones before it. `code` is the first long code and `next_leaf` its leaf.
// With a null block it only counts: the sub-tables' entries, or kTooLarge when their
// offsets would not fit an entry's value.
constexpr uint32_t kTooLarge = ~uint32_t{0};
uint32_t LayOutSubTables(const SortedCodes& codes, uint32_t primary, uint32_t code,
                         uint32_t next_leaf, DecodeEntry* block) {
  const uint32_t primary_size = uint32_t{1} << primary;
  uint32_t prefix = primary_size;  // the first bits of the newest sub-table; none yet
  uint32_t sub_start = primary_size;
  uint32_t sub_size = 0;
  for (uint32_t k = primary + 1; k <= codes.kmax; ++k) {
    const uint32_t bits = k - primary;
    const uint32_t step = uint32_t{1} << bits;
    for (uint32_t left = codes.count[k]; left > 0; --left) {
      if ((code & (primary_size - 1)) != prefix) {
        sub_start += sub_size;
        if (sub_start > 0xFFFF)
          return kTooLarge;
        const uint32_t j = SubTableWidth(codes, primary, k, left);
        sub_size = uint32_t{1} << j;
        prefix = code & (primary_size - 1);
        if (block != nullptr)
          block[prefix] = DecodeEntry::Link(primary, j, sub_start);
      }
      if (block != nullptr) {
        const DecodeEntry entry = CodeEntry(codes, next_leaf, k);
        DecodeEntry* const sub_table = block + sub_start;
        for (uint32_t index = code >> primary; index < sub_size; index += step)
          sub_table[index] = entry;
      }
      ++next_leaf;
      code = NextCode(code, k);
    }
  }
  return sub_start + sub_size - primary_size;
}

}  // namespace

TableAllocator& HeapTableAllocator() {
  static HeapAllocator heap;
  return heap;
}

void FreeDecodeTable(DecodeEntry* table, TableAllocator& allocator) {
  if (table != nullptr)
    allocator.Release(table);
}

TableResult BuildDecodeTable(std::span<const uint8_t> lengths, uint32_t plain,
                             std::span<const uint16_t> base, std::span<const uint8_t> extra,
                             uint32_t* width, DecodeEntry** table, TableAllocator& allocator) {
  const auto n = static_cast<uint32_t>(lengths.size());
  if (n > kMaxSymbols || (n > plain && (n - plain > base.size() || n - plain > extra.size())))
    return TableResult::kBad;  // a caller's mistake, never the data's: refuse rather than overrun

  // ---- How many codes of each length.
  SortedCodes codes;
  Leaf leaves[kMaxSymbols];
  codes.leaves = leaves;
  uint32_t* const count = codes.count;
  for (const uint8_t length : lengths) {
    if (length > kMaxLength)
      return TableResult::kBad;
    ++count[length];
  }

  // ---- A set without any code has no table. The primary width is the one asked for,
  // raised to half the longest length, so that two levels hold every code. A table wider
  // than the longest code repeats its codes: the decoder can then mask with a constant.
  uint32_t kmin = 1;
  while (kmin <= kMaxLength && count[kmin] == 0)
    ++kmin;
  if (kmin > kMaxLength)
    return TableResult::kBad;
  uint32_t kmax = kMaxLength;
  while (count[kmax] == 0)
    --kmax;
  uint32_t primary = *width;
  if (primary < (kmax + 1) / 2)
    primary = (kmax + 1) / 2;
  if (primary > kMaxLength)
    primary = kMaxLength;
  *width = primary;
  codes.kmax = kmax;

  // ---- Free patterns. y counts the patterns of length k that no shorter code took; a
  // negative count means more codes than patterns. What is left at the longest length is
  // filled with extra codes whose entries are invalid.
  int32_t y = int32_t{1} << kmin;
  for (uint32_t k = kmin; k < kmax; ++k) {
    y -= static_cast<int32_t>(count[k]);
    if (y < 0)
      return TableResult::kBad;
    y *= 2;
  }
  y -= static_cast<int32_t>(count[kmax]);
  if (y < 0)
    return TableResult::kBad;
  count[kmax] += static_cast<uint32_t>(y);

  // ---- The leaves of the symbols that have a code, ordered by length and within a length
  // by value: the order in which canonical codes are assigned. Symbols without a code are
  // put after all of them rather than tested for, which keeps the loop free of branches
  // on the lengths; the count of real codes is where they start.
  codes.real_codes = n - count[0];
  uint32_t offset[kMaxLength + 1];
  offset[0] = codes.real_codes;
  offset[1] = 0;
  for (uint32_t k = 1; k < kMaxLength; ++k)
    offset[k + 1] = offset[k] + count[k];
  // Three runs of symbols, so that no symbol asks which kind it is.
  const uint32_t plain_end = plain < n ? plain : n;
  const uint32_t literal_end = plain_end < 256 ? plain_end : 256;
  for (uint32_t symbol = 0; symbol < literal_end; ++symbol) {
    codes.leaves[offset[lengths[symbol]]++] = Leaf::Of(DecodeEntry::kLiteral, 0, symbol);
  }
  for (uint32_t symbol = literal_end; symbol < plain_end; ++symbol) {
    codes.leaves[offset[lengths[symbol]]++] = Leaf::Of(DecodeEntry::kEndOfBlock, 0, symbol);
  }
  uint32_t list_leaves[kMaxSymbols];  // where the leaf of each symbol from the lists went
  for (uint32_t symbol = plain_end; symbol < n; ++symbol) {
    const uint8_t extra_bits = extra[symbol - plain];
    list_leaves[symbol - plain_end] = offset[lengths[symbol]];
    codes.leaves[offset[lengths[symbol]]++] = extra_bits == kInvalidExtra
                                                  ? Leaf::Of(DecodeEntry::kInvalid, 0, 0)
                                                  : Leaf::Of(0, extra_bits, base[symbol - plain]);
  }

  // ---- The block: the primary table, then the sub-tables, whose size the long codes
  // decide. The first long code follows the last short one.
  const uint32_t short_max = kmax < primary ? kmax : primary;
  const uint32_t primary_size = uint32_t{1} << primary;
  uint32_t sub_entries = 0;
  if (kmax > primary) {
    // The canonical codes of each length follow those of the length before, doubled:
    // behind the short codes comes this value at the primary width.
    uint32_t next_value = 0;
    uint32_t short_codes = 0;
    for (uint32_t k = kmin; k <= short_max; ++k) {
      next_value = (next_value << 1) + count[k];
      short_codes += count[k];
    }
    next_value <<= primary - short_max;
    const uint32_t first_long_code = Reversed(next_value, primary);
    sub_entries = LayOutSubTables(codes, primary, first_long_code, short_codes, nullptr);
    if (sub_entries == kTooLarge)
      return TableResult::kBad;  // cannot happen for the sets of a DEFLATE stream
  }
  DecodeEntry* const first = allocator.Allocate(primary_size + sub_entries);
  if (first == nullptr) {
    *table = nullptr;
    return TableResult::kOutOfMemory;
  }

  // ---- The primary table. Every code no longer than the primary width owns one of the
  // first 2^k entries of it, and the table is complete up to length k when that many are
  // filled: so each such code is stored once, and the table doubles by copying before the
  // next length, in place of storing each code at every index its low bits choose.
  uint32_t code = 0;  // the current code, first bit lowest
  uint32_t next_leaf = 0;
  uint32_t filled = uint32_t{1} << kmin;
  uint32_t leaf_codes[kMaxSymbols];  // the code of each real leaf in the primary table
  for (uint32_t k = kmin; k <= short_max; ++k) {
    Replicate(first, filled, uint32_t{1} << k);
    filled = uint32_t{1} << k;
    // The real codes of this length first, then any free patterns (only at the longest).
    const uint32_t real_left = codes.real_codes - next_leaf;
    const uint32_t real = count[k] < real_left ? count[k] : real_left;
    for (uint32_t i = 0; i < real; ++i) {
      first[code] = codes.leaves[next_leaf].WithLength(k);
      leaf_codes[next_leaf++] = code;
      code = NextCode(code, k);
    }
    for (uint32_t i = real; i < count[k]; ++i) {
      first[code] = DecodeEntry::Leaf(DecodeEntry::kInvalid, k, 0, 0);
      code = NextCode(code, k);
    }
    next_leaf += count[k] - real;
  }
  Replicate(first, filled, primary_size);

  // ---- A code whose extra bits fit in the primary table behind it gets an entry for
  // each value of them, which carries the whole value: the decoder then reads no extra
  // bits for it. Only symbols from the lists have extra bits.
  for (uint32_t symbol = plain_end; symbol < n; ++symbol) {
    const uint32_t length = lengths[symbol];
    const DecodeEntry leaf = codes.leaves[list_leaves[symbol - plain_end]].entry;
    const uint32_t extra_bits = leaf.ExtraBits();
    if (length == 0 || extra_bits == 0 || length + extra_bits > primary)
      continue;
    const uint32_t symbol_code = leaf_codes[list_leaves[symbol - plain_end]];
    const uint32_t extra_mask = (uint32_t{1} << extra_bits) - 1;
    for (uint32_t after = 0; after < (primary_size >> length); ++after) {
      first[symbol_code | (after << length)] =
          DecodeEntry::Leaf(leaf.word & DecodeEntry::kKinds, length + extra_bits, 0,
                            leaf.Value() + (after & extra_mask));
    }
  }

  if (kmax > primary)
    LayOutSubTables(codes, primary, code, next_leaf, first);

  *table = first;
  // Only a set of exactly one length may be incomplete.
  return y != 0 && n != 1 ? TableResult::kIncomplete : TableResult::kComplete;
}

}  // namespace gzfmt::deflate
