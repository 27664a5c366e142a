#include "deflate/decode_table.h"

#include <bit>
#include <cstring>
#include <new>

namespace gzfmt::deflate {
namespace {

// Code lengths run from 1 to 16; index 0 counts nothing.
constexpr uint32_t kMaxLength = 16;
// Symbols of one set.
constexpr uint32_t kMaxSymbols = 288;
// Table levels: every level consumes at least one bit, so a 16-bit code needs at most 16.
constexpr int kMaxLevels = 16;

class HeapAllocator final : public TableAllocator {
 public:
  DecodeEntry* Allocate(size_t entries) override { return new (std::nothrow) DecodeEntry[entries]; }
  void Release(DecodeEntry* block) override { delete[] block; }
};

// What a symbol's code decodes to, less the bits, which depend on the table it lands in.
struct Leaf {
  uint8_t operation;
  uint16_t value;
};

// An entry built whole, padding zeroed, so that it goes to the table in one or two stores.
DecodeEntry EntryOf(uint8_t operation, uint32_t bits, uint16_t value) {
  DecodeEntry entry{};
  entry.operation = operation;
  entry.bits = static_cast<uint8_t>(bits);
  entry.value = value;
  return entry;
}

// The next canonical code of length k, counted in bit-reversed form (first bit lowest).
// Adding one to a code clears its trailing ones and sets the bit above them; reversed,
// that clears the ones that run down from bit k - 1 and sets the highest clear bit below
// bit k. Only the very last code of a set is all ones; the code after it, never used,
// comes out unchanged.
uint32_t NextCode(uint32_t code, uint32_t k) {
  const uint32_t top = std::bit_floor(~code & ((uint32_t{1} << k) - 1));
  return (code & (top - 1)) | top;
}

// Repeats the first `filled` entries of a table until `size` of them are filled (both
// powers of 2). A table that holds the codes of up to k bits repeats every 2^k entries,
// since the bits after a code do not choose its entry.
void Replicate(DecodeEntry* table, uint32_t filled, uint32_t size) {
  for (; filled < size; filled *= 2)
    std::memcpy(table + filled, table, filled * sizeof(DecodeEntry));
}

// The blocks of one set, chained in the order they were allocated.
class BlockChain {
 public:
  explicit BlockChain(TableAllocator& allocator) : allocator_(allocator) {}

  // A new table of `entries` entries at the end of the chain, or null without memory.
  DecodeEntry* Add(uint32_t entries) {
    DecodeEntry* const block = allocator_.Allocate(entries + 1);
    if (block == nullptr)
      return nullptr;
    block[0].operation = 0;
    block[0].bits = 0;
    block[0].link = nullptr;
    if (last_block_ == nullptr)
      first_ = block + 1;
    else
      last_block_->link = block + 1;
    last_block_ = block;
    return block + 1;
  }
  // On a failure nothing of the set outlives it.
  void ReleaseAll() {
    FreeDecodeTable(first_, allocator_);
    first_ = nullptr;
  }
  DecodeEntry* First() const { return first_; }

 private:
  TableAllocator& allocator_;
  DecodeEntry* first_ = nullptr;       // the primary table: the head of the chain
  DecodeEntry* last_block_ = nullptr;  // the newest block, whose first entry links on
};

// The codes of one set in canonical order, and how many of each length (the free
// patterns of an incomplete set counted at the longest length, after the real codes).
struct SortedCodes {
  uint32_t count[kMaxLength + 1] = {};
  uint32_t kmin = 0;
  uint32_t kmax = 0;
  uint32_t real_codes = 0;  // leaves past this index are free patterns: invalid entries
  Leaf* leaves = nullptr;   // kMaxSymbols of them
};

// The width of the table opened for a code of length k that starts below the w bits of
// the tables above, with `left` codes of length k still to place, this one included.
uint32_t TableWidth(const SortedCodes& codes, uint32_t w, uint32_t k, uint32_t left,
                    uint32_t primary) {
  const uint32_t bits_left = codes.kmax - w;
  const uint32_t z = bits_left < primary ? bits_left : primary;
  // The natural width is the code's remaining length, k - w. When this code needs yet
  // another level below (k - w > z, possible only with z = primary), that would make a
  // table wider than the primary width that the levels below take this one to consume;
  // capping it at z keeps every table correct for any primary width. For the widths the
  // decoder requests and the sets it decodes with (complete ones, the fixed distance set,
  // a single length) k - w never exceeds z, so the tables are the same either way.
  uint32_t j = k - w;
  if (j > z)
    j = z;
  // A table narrower than the limit is enough when the codes of the next lengths
  // fill all of its patterns.
  if (j < z && (uint32_t{1} << j) > left) {
    uint32_t f = (uint32_t{1} << j) - left;
    for (;;) {
      ++j;
      if (j == z)
        break;
      f *= 2;
      // w + j stays below kmax; the bound only tells the compiler so.
      const uint32_t next_count = w + j <= kMaxLength ? codes.count[w + j] : 0;
      if (f <= next_count)
        break;
      f -= next_count;
    }
  }
  return j;
}

// The entry of the code at `next_leaf` in canonical order, `bits` long in its table.
DecodeEntry CodeEntry(const SortedCodes& codes, uint32_t next_leaf, uint32_t bits) {
  if (next_leaf >= codes.real_codes)
    return EntryOf(kOpInvalid, bits, 0);
  return EntryOf(codes.leaves[next_leaf].operation, bits, codes.leaves[next_leaf].value);
}

// The long codes when none is longer than twice the primary width, the usual case (a dynamic
// literal/length table: 9 + 6 bits hold the 15 of the longest code): every long code ends
// in a sub-table of the primary one, so the walk needs no levels; a code whose first bits
// differ from its predecessor's starts the next sub-table. Same arguments and result as
// FillLongCodes, of which it is the two-level case.
TableResult FillSubTables(const SortedCodes& codes, uint32_t primary, uint32_t code,
                          uint32_t next_leaf, BlockChain& chain) {
  DecodeEntry* const first = chain.First();
  const uint32_t primary_size = uint32_t{1} << primary;
  uint32_t prefix = primary_size;  // the first bits of the newest sub-table; none yet
  DecodeEntry* sub_table = nullptr;
  uint32_t sub_size = 0;
  for (uint32_t k = primary + 1; k <= codes.kmax; ++k) {
    const uint32_t bits = k - primary;
    const uint32_t step = uint32_t{1} << bits;
    for (uint32_t left = codes.count[k]; left > 0; --left) {
      if ((code & (primary_size - 1)) != prefix) {
        const uint32_t j = TableWidth(codes, primary, k, left, primary);
        sub_table = chain.Add(uint32_t{1} << j);
        if (sub_table == nullptr)
          return TableResult::kOutOfMemory;
        sub_size = uint32_t{1} << j;
        prefix = code & (primary_size - 1);
        if (code >= primary_size)  // cannot happen for a set whose lengths fit its patterns
          return TableResult::kBad;
        first[code].operation = static_cast<uint8_t>(kOpLinkBase + j);
        first[code].bits = static_cast<uint8_t>(primary);
        first[code].link = sub_table;
      }
      const DecodeEntry entry = CodeEntry(codes, next_leaf++, bits);
      for (uint32_t index = code >> primary; index < sub_size; index += step)
        sub_table[index] = entry;
      code = NextCode(code, k);
    }
  }
  return TableResult::kComplete;
}

// The codes longer than the primary width, in general: they go on in sub-tables, nested
// as deep as they need. The primary table is filled already but for their links; `code`
// is the first long code and `next_leaf` its leaf. Returns kComplete, or the failure that ended
// the build.
TableResult FillLongCodes(const SortedCodes& codes, uint32_t primary, uint32_t code,
                          uint32_t next_leaf, BlockChain& chain) {
  const int lw = static_cast<int>(primary);  // every level above the newest consumes lw bits
  DecodeEntry* level_table[kMaxLevels] = {chain.First()};
  uint32_t level_size[kMaxLevels] = {uint32_t{1} << primary};
  uint32_t prefix[kMaxLevels] = {};  // the code bits below w that lead to each level
  DecodeEntry* newest = chain.First();
  uint32_t newest_size = level_size[0];
  int h = 0;  // level of the newest table
  int w = 0;  // bits consumed by the tables above level h

  for (uint32_t k = primary + 1; k <= codes.kmax; ++k) {
    for (uint32_t left = codes.count[k]; left > 0; --left) {
      // Open tables until this code ends inside the newest one.
      while (static_cast<int>(k) > w + lw) {
        ++h;
        w += lw;
        const uint32_t j = TableWidth(codes, static_cast<uint32_t>(w), k, left, primary);
        const uint32_t entries = uint32_t{1} << j;
        newest = chain.Add(entries);
        if (newest == nullptr)
          return TableResult::kOutOfMemory;
        newest_size = entries;
        level_table[h] = newest;
        level_size[h] = entries;
        prefix[h] = code;
        const uint32_t index = code >> (w - lw);
        if (index >= level_size[h - 1])  // cannot happen for a set whose lengths fit its patterns
          return TableResult::kBad;
        DecodeEntry& link = level_table[h - 1][index];
        link.operation = static_cast<uint8_t>(kOpLinkBase + j);
        link.bits = static_cast<uint8_t>(lw);
        link.link = newest;
      }

      // The entry for this code.
      const uint32_t bits = k - static_cast<uint32_t>(w);
      const DecodeEntry entry = CodeEntry(codes, next_leaf++, bits);

      // Every index of the newest table whose low bits are this code's bits.
      const uint32_t step = uint32_t{1} << bits;
      for (uint32_t index = code >> w; index < newest_size; index += step)
        newest[index] = entry;

      // The next code of length k.
      code = NextCode(code, k);

      // Leave the tables that the next code no longer falls into.
      while ((code & ((uint32_t{1} << w) - 1)) != prefix[h]) {
        --h;
        w -= lw;
      }
    }
  }
  return TableResult::kComplete;
}

}  // namespace

TableAllocator& HeapTableAllocator() {
  static HeapAllocator heap;
  return heap;
}

void FreeDecodeTable(DecodeEntry* table, TableAllocator& allocator) {
  while (table != nullptr) {
    DecodeEntry* const block = table - 1;
    table = block->link;
    allocator.Release(block);
  }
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

  // ---- A set without any code has no table. The primary width lies between the
  // shortest and the longest length.
  uint32_t kmin = 1;
  while (kmin <= kMaxLength && count[kmin] == 0)
    ++kmin;
  if (kmin > kMaxLength)
    return TableResult::kBad;
  uint32_t kmax = kMaxLength;
  while (count[kmax] == 0)
    --kmax;
  uint32_t primary = *width;
  if (primary < kmin)
    primary = kmin;
  if (primary > kmax)
    primary = kmax;
  *width = primary;
  codes.kmin = kmin;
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
  for (uint32_t symbol = 0; symbol < literal_end; ++symbol)
    codes.leaves[offset[lengths[symbol]]++] = {kOpLiteral, static_cast<uint16_t>(symbol)};
  for (uint32_t symbol = literal_end; symbol < plain_end; ++symbol)
    codes.leaves[offset[lengths[symbol]]++] = {kOpEndOfBlock, static_cast<uint16_t>(symbol)};
  for (uint32_t symbol = plain_end; symbol < n; ++symbol)
    codes.leaves[offset[lengths[symbol]]++] = {extra[symbol - plain], base[symbol - plain]};

  // ---- The primary table. Every code no longer than the primary width owns one of the
  // first 2^k entries of it, and the table is complete up to length k when that many are
  // filled: so each such code is stored once, and the table doubles by copying before the
  // next length, in place of storing each code at every index its low bits choose.
  BlockChain chain(allocator);
  DecodeEntry* const first = chain.Add(uint32_t{1} << primary);
  if (first == nullptr) {
    *table = nullptr;
    return TableResult::kOutOfMemory;
  }
  const uint32_t short_max = kmax < primary ? kmax : primary;
  uint32_t code = 0;  // the current code, first bit lowest
  uint32_t next_leaf = 0;
  uint32_t filled = uint32_t{1} << kmin;
  for (uint32_t k = kmin; k <= short_max; ++k) {
    Replicate(first, filled, uint32_t{1} << k);
    filled = uint32_t{1} << k;
    // The real codes of this length first, then any free patterns (only at the longest).
    const uint32_t real_left = codes.real_codes - next_leaf;
    const uint32_t real = count[k] < real_left ? count[k] : real_left;
    for (uint32_t i = 0; i < real; ++i) {
      const Leaf& leaf = codes.leaves[next_leaf + i];
      first[code] = EntryOf(leaf.operation, k, leaf.value);
      code = NextCode(code, k);
    }
    for (uint32_t i = real; i < count[k]; ++i) {
      first[code] = EntryOf(kOpInvalid, k, 0);
      code = NextCode(code, k);
    }
    next_leaf += count[k];
  }
  Replicate(first, filled, uint32_t{1} << primary);

  if (kmax > primary) {
    const TableResult result = codes.kmax <= 2 * primary
                                   ? FillSubTables(codes, primary, code, next_leaf, chain)
                                   : FillLongCodes(codes, primary, code, next_leaf, chain);
    if (result != TableResult::kComplete) {
      chain.ReleaseAll();
      *table = nullptr;
      return result;
    }
  }

  *table = first;
  // Only a set of exactly one length may be incomplete.
  return y != 0 && n != 1 ? TableResult::kIncomplete : TableResult::kComplete;
}

}  // namespace gzfmt::deflate
