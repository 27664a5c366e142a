#include "gzip/decode_table.h"

#include <new>

namespace gzfmt::gzip {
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

int BuildDecodeTable(std::span<const uint8_t> lengths, uint32_t plain,
                     std::span<const uint16_t> base, std::span<const uint8_t> extra,
                     uint32_t* width, DecodeEntry** table, TableAllocator& allocator) {
  const auto n = static_cast<uint32_t>(lengths.size());
  if (n > kMaxSymbols || (n > plain && (n - plain > base.size() || n - plain > extra.size())))
    return kTableBad;  // a caller's mistake, never the data's: refuse rather than overrun

  // 1. Count the codes of each length.
  uint32_t count[kMaxLength + 1] = {};
  for (const uint8_t length : lengths) {
    if (length > kMaxLength)
      return kTableBad;
    ++count[length];
  }

  // 2. A set without any code has no table.
  // 3. Shortest and longest length; the primary width lies between them.
  uint32_t kmin = 1;
  while (kmin <= kMaxLength && count[kmin] == 0)
    ++kmin;
  if (kmin > kMaxLength)
    return kTableBad;
  uint32_t kmax = kMaxLength;
  while (count[kmax] == 0)
    --kmax;
  uint32_t primary = *width;
  if (primary < kmin)
    primary = kmin;
  if (primary > kmax)
    primary = kmax;
  *width = primary;
  const int lw = static_cast<int>(primary);  // every level above the newest consumes lw bits

  // 4. Free patterns. y counts the patterns of length k that no shorter code took; a
  // negative count means more codes than patterns. What is left at the longest length is
  // filled with extra codes whose entries are invalid.
  int32_t y = int32_t{1} << kmin;
  for (uint32_t k = kmin; k < kmax; ++k) {
    y -= static_cast<int32_t>(count[k]);
    if (y < 0)
      return kTableBad;
    y *= 2;
  }
  y -= static_cast<int32_t>(count[kmax]);
  if (y < 0)
    return kTableBad;
  count[kmax] += static_cast<uint32_t>(y);

  // 5. The symbols that have a code, ordered by length and within a length by value:
  // the order in which canonical codes are assigned.
  uint32_t offset[kMaxLength + 2] = {};
  for (uint32_t k = 1; k < kMaxLength; ++k)
    offset[k + 1] = offset[k] + count[k];
  uint16_t sorted[kMaxSymbols];
  for (uint32_t symbol = 0; symbol < n; ++symbol) {
    if (lengths[symbol] != 0)
      sorted[offset[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  }
  // The extra codes of step 4 come after every real symbol; the count of real ones is
  // where the longest length's offset ended up.
  const uint32_t real_codes = offset[kmax];

  // 6. Walk the codes in that order and fill the tables.
  DecodeEntry* first = nullptr;       // primary table: the head of the chain
  DecodeEntry* last_block = nullptr;  // newest block, whose first entry links on
  DecodeEntry* newest = nullptr;      // the newest table
  uint32_t newest_size = 0;           // its entry count
  DecodeEntry* level_table[kMaxLevels] = {};
  uint32_t level_size[kMaxLevels] = {};
  uint32_t prefix[kMaxLevels] = {};  // the code bits below w that lead to each level
  uint32_t code = 0;                 // the current code, first bit lowest
  int h = -1;                        // level of the newest table; -1: none yet
  int w = -lw;                       // bits consumed by the tables above level h
  uint32_t next_symbol = 0;          // index into sorted

  for (uint32_t k = kmin; k <= kmax; ++k) {
    for (uint32_t left = count[k]; left > 0; --left) {
      // 6.1 Open tables until this code ends inside the newest one.
      while (static_cast<int>(k) > w + lw) {
        ++h;
        w += lw;
        const uint32_t bits_left = kmax - static_cast<uint32_t>(w);
        const uint32_t z = bits_left < primary ? bits_left : primary;
        // The format notes start from j := k - w. When this code needs yet another level
        // below (k - w > z, possible only with z = lw), that would make a table wider than
        // the lw bits that the levels below take this one to consume; starting at z keeps
        // every table correct for any primary width. For the widths the decoder requests
        // and the sets it decodes with (complete ones, the fixed distance set, a single
        // length) k - w never exceeds z, so the tables are the same either way.
        uint32_t j = k - static_cast<uint32_t>(w);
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
            const uint32_t next_count = count[static_cast<uint32_t>(w) + j];
            if (f <= next_count)
              break;
            f -= next_count;
          }
        }
        const uint32_t entries = uint32_t{1} << j;
        DecodeEntry* const block = allocator.Allocate(entries + 1);
        if (block == nullptr) {
          // 7. Out of memory: nothing of this set outlives the failure.
          FreeDecodeTable(first, allocator);
          *table = nullptr;
          return kTableOutOfMemory;
        }
        block[0].operation = 0;
        block[0].bits = 0;
        block[0].link = nullptr;
        if (last_block == nullptr)
          first = block + 1;
        else
          last_block->link = block + 1;
        last_block = block;
        newest = block + 1;
        newest_size = entries;
        level_table[h] = newest;
        level_size[h] = entries;
        if (h > 0) {
          prefix[h] = code;
          const uint32_t index = code >> (w - lw);
          if (index >= level_size[h - 1]) {  // cannot happen for a set that passed step 4
            FreeDecodeTable(first, allocator);
            *table = nullptr;
            return kTableBad;
          }
          DecodeEntry& link = level_table[h - 1][index];
          link.operation = static_cast<uint8_t>(kOpLinkBase + j);
          link.bits = static_cast<uint8_t>(lw);
          link.link = newest;
        }
      }

      // 6.2 The entry for this code.
      DecodeEntry entry;
      entry.bits = static_cast<uint8_t>(k - static_cast<uint32_t>(w));
      entry.value = 0;
      if (next_symbol >= real_codes) {
        entry.operation = kOpInvalid;
      } else {
        const uint32_t symbol = sorted[next_symbol++];
        if (symbol < plain) {
          entry.operation = symbol < 256 ? kOpLiteral : kOpEndOfBlock;
          entry.value = static_cast<uint16_t>(symbol);
        } else {
          entry.operation = extra[symbol - plain];
          entry.value = base[symbol - plain];
        }
      }

      // 6.3 Every index of the newest table whose low bits are this code's bits.
      const uint32_t step = uint32_t{1} << (k - static_cast<uint32_t>(w));
      for (uint32_t index = code >> w; index < newest_size; index += step)
        newest[index] = entry;

      // 6.4 The next code of length k, counted in bit-reversed form.
      uint32_t mask = uint32_t{1} << (k - 1);
      while ((code & mask) != 0) {
        code ^= mask;
        mask >>= 1;
      }
      code ^= mask;

      // 6.5 Leave the tables that the next code no longer falls into.
      while ((code & ((uint32_t{1} << w) - 1)) != prefix[h]) {
        --h;
        w -= lw;
      }
    }
  }

  *table = first;
  // 8. Only a set of exactly one length may be incomplete.
  return y != 0 && n != 1 ? kTableIncomplete : kTableComplete;
}

}  // namespace gzfmt::gzip
