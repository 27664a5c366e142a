/*
 * Decodes deflate blocks in the plainest way, one byte in and one byte out, as a yardstick for
 * another decoder. A caller runs ResetBitState, then InflateBlock until it fails or sets
 * *last_block, then InflateFinish. InflateBlock reads the block header and picks Stored, Fixed or
 * Dynamic; the last two build tables and pass them to Codes. Bits enter through NeedBits and leave
 * through DropBits, and those left over carry into the next block. Output goes through Put into
 * the window, which HandOver passes to the sink when it is full.
 */
#include "tests/support/reference_inflater.h"

#include <cstring>

#include "deflate/format.h"

namespace gzfmt::testing {

using deflate::DecodeEntry;

// Once reading has failed no further read is tried (the real decoder does the same; for
// a file that does not change it makes no difference).
uint32_t ReferenceInflater::NextInputByte() {
  // After a failure the result is 0 each time, so NeedBits still ends and decoding runs on over
  // zeros until HandOver or a format check stops the block.
  if (!input_failed_) {
    uint8_t byte = 0;
    if (reader_.ReadArchive(&byte, 1) == 1)
      return byte;
    host_.ShowError(host::ErrorCode::kInputFailed);
    input_failed_ = true;
  }
  return 0;
}

void ReferenceInflater::UngetInputByte() {
  const uint64_t position = reader_.TellArchive() - 1;
  reader_.SeekArchive(platform::SeekOrigin::kStart, static_cast<int64_t>(position));
}

void ReferenceInflater::NeedBits(uint32_t n) {
  // New bytes go in above the bits already held: with 3 held and 7 needed, one byte lands in bits
  // 3 to 10 and 11 are held.
  while (bit_count_ < n) {
    bit_buffer_ |= NextInputByte() << bit_count_;
    bit_count_ += 8;
  }
}

void ReferenceInflater::DropBits(uint32_t n) {
  bit_buffer_ >>= n;
  bit_count_ -= n;
}

void ReferenceInflater::ResetBitState() {
  // As the decoder: a stream starts with a window of zeros.
  std::memset(window_, 0, sizeof(window_));
  window_pos_ = 0;
  bit_buffer_ = 0;
  bit_count_ = 0;
}

// The window keeps its bytes after a hand-over, so later matches can still reach back into them.
// The host is polled first in the condition, so a poll follows each full window even when the sink
// refuses.
bool ReferenceInflater::HandOver() {
  const bool sink_takes_more = sink_->PutWindowBytes(window_, kWindowSize);
  window_pos_ = 0;
  if (host_.IsCancelled() || input_failed_ || !sink_takes_more) {
    stopped_ = true;
    return true;
  }
  return false;
}

// Stores one byte; true when the block must stop.
bool ReferenceInflater::Put(uint8_t byte) {
  window_[window_pos_++] = byte;
  return window_pos_ == kWindowSize && HandOver();
}

namespace {

// The control counts its results as 0 (decoded), 1 (bad data), 2 (bad codes) and 3 (no
// memory), table results and block results alike, and names them only at its edges.
int ResultNumber(deflate::TableResult table) {
  switch (table) {
    case deflate::TableResult::kComplete:
      return 0;
    case deflate::TableResult::kIncomplete:
      return 1;
    case deflate::TableResult::kBad:
      return 2;
    case deflate::TableResult::kOutOfMemory:
      break;
  }
  return 3;
}

deflate::BlockResult BlockResultOf(int number) {
  switch (number) {
    case 0:
      return deflate::BlockResult::kOk;
    case 1:
      return deflate::BlockResult::kBadData;
    case 2:
      return deflate::BlockResult::kBadCodes;
    default:
      return deflate::BlockResult::kOutOfMemory;
  }
}

}  // namespace

deflate::BlockResult ReferenceInflater::InflateBlock(deflate::WindowSink& sink,
                                                     uint32_t* last_block) {
  // The sink is borrowed for this call alone; Put may run only while it is set.
  sink_ = &sink;
  stopped_ = false;
  NeedBits(1);
  *last_block = Bits(1);
  DropBits(1);
  NeedBits(2);
  const uint32_t type = Bits(2);
  DropBits(2);
  // Type 3 matches no branch and keeps this 2, which comes out as kBadCodes.
  int result = 2;
  if (type == 0)
    result = Stored();
  else if (type == 1)
    result = Fixed();
  else if (type == 2)
    result = Dynamic();
  // A stopped block returns 0 like a finished one, so this flag is what ends the caller's loop;
  // the result stays kOk.
  if (stopped_)
    *last_block = 1;
  sink_ = nullptr;
  return BlockResultOf(result);
}

int ReferenceInflater::Stored() {
  // Stored data starts on a byte boundary. With 13 bits held, 5 are dropped and the whole byte
  // left is the first half of the length.
  DropBits(bit_count_ % 8);
  NeedBits(16);
  const uint32_t length = Bits(16);
  DropBits(16);
  NeedBits(16);
  // The length is followed by its complement: 5 needs 0xFFFA. On a mismatch these 16 bits stay
  // held, so InflateFinish gives their bytes back.
  if (Bits(16) != (~length & 0xFFFF))
    return 1;
  DropBits(16);
  for (uint32_t i = 0; i < length; ++i) {
    NeedBits(8);
    const auto byte = static_cast<uint8_t>(Bits(8));
    DropBits(8);
    if (Put(byte))
      return 0;
  }
  return 0;
}

int ReferenceInflater::Build(const uint8_t* lengths, uint32_t n, uint32_t plain,
                             const uint16_t* base, const uint8_t* extra, uint32_t list_rows,
                             uint32_t* width, DecodeEntry** table) {
  const int result = ResultNumber(deflate::BuildDecodeTable(
      std::span<const uint8_t>(lengths, n), plain, std::span<const uint16_t>(base, list_rows),
      std::span<const uint8_t>(extra, list_rows), width, table, deflate::HeapTableAllocator()));
  if (result == 3)
    host_.ShowError(host::ErrorCode::kOutOfMemory);
  return result;
}

int ReferenceInflater::Fixed() {
  DecodeEntry* literals = nullptr;
  uint32_t bl = 7;
  int result = Build(deflate::kFixedLiteralLengths.data(), 288, 257, deflate::kLengthBase.data(),
                     deflate::kLengthExtra.data(), 31, &bl, &literals);
  if (result != 0)
    return result;
  uint8_t distance_lengths[30];
  for (uint8_t& length : distance_lengths)
    length = 5;
  DecodeEntry* distances = nullptr;
  uint32_t bd = 5;
  result = Build(distance_lengths, 30, 0, deflate::kDistanceBase.data(),
                 deflate::kDistanceExtra.data(), 30, &bd, &distances);
  // Thirty 5-bit codes fill 30 of 32 places, so the build answers 1 (incomplete) with a usable
  // table. That is expected here; just 2 and 3 are failures.
  if (result > 1) {
    deflate::FreeDecodeTable(literals, deflate::HeapTableAllocator());
    return result;
  }
  result = Codes(literals, bl, distances, bd);
  deflate::FreeDecodeTable(literals, deflate::HeapTableAllocator());
  deflate::FreeDecodeTable(distances, deflate::HeapTableAllocator());
  return result != 0 ? 1 : 0;
}

int ReferenceInflater::Dynamic() {
  NeedBits(5);
  const uint32_t nl = 257 + Bits(5);
  DropBits(5);
  NeedBits(5);
  const uint32_t nd = 1 + Bits(5);
  DropBits(5);
  NeedBits(4);
  const uint32_t nc = 4 + Bits(4);
  DropBits(4);
  // The 5-bit fields can give up to 288 and 32, while the lengths array holds 286 + 30 = 316.
  if (nl > 286 || nd > 30)
    return 1;

  uint8_t code_lengths[19] = {};
  for (uint32_t i = 0; i < nc; ++i) {
    NeedBits(3);
    code_lengths[deflate::kCodeLengthOrder[i]] = static_cast<uint8_t>(Bits(3));
    DropBits(3);
  }
  DecodeEntry* code_table = nullptr;
  uint32_t bc = 7;
  int result = Build(code_lengths, 19, 19, nullptr, nullptr, 0, &bc, &code_table);
  if (result != 0) {
    deflate::FreeDecodeTable(code_table, deflate::HeapTableAllocator());
    return result;
  }

  uint8_t lengths[316];
  uint32_t previous = 0;
  uint32_t i = 0;
  // Literal and distance lengths form one sequence, so a repeat may cross from one set to the
  // other. The split at nl comes when the tables are built.
  while (i < nl + nd) {
    NeedBits(bc);
    const DecodeEntry& entry = code_table[Bits(bc)];
    DropBits(entry.bits);
    const uint32_t symbol = entry.value;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      previous = symbol;
      continue;
    }
    uint32_t repeat = 0;
    uint32_t value = 0;
    // 16 repeats the previous length 3 to 6 times; at the very start that is 0. 17 and 18 write
    // zeros and make 0 the previous length.
    if (symbol == 16) {
      NeedBits(2);
      repeat = 3 + Bits(2);
      DropBits(2);
      value = previous;
    } else if (symbol == 17) {
      NeedBits(3);
      repeat = 3 + Bits(3);
      DropBits(3);
      previous = 0;
    } else {
      NeedBits(7);
      repeat = 11 + Bits(7);
      DropBits(7);
      previous = 0;
    }
    // Checked before writing, so a run can't pass the end: at 250 of 258, a run of 11 is bad data.
    if (i + repeat > nl + nd) {
      deflate::FreeDecodeTable(code_table, deflate::HeapTableAllocator());
      return 1;
    }
    while (repeat-- > 0)
      lengths[i++] = static_cast<uint8_t>(value);
  }
  deflate::FreeDecodeTable(code_table, deflate::HeapTableAllocator());

  DecodeEntry* literals = nullptr;
  uint32_t bl = 9;
  result = Build(lengths, nl, 257, deflate::kLengthBase.data(), deflate::kLengthExtra.data(), 31,
                 &bl, &literals);
  if (result != 0) {
    deflate::FreeDecodeTable(literals, deflate::HeapTableAllocator());
    return result;
  }
  DecodeEntry* distances = nullptr;
  uint32_t bd = 6;
  result = Build(lengths + nl, nd, 0, deflate::kDistanceBase.data(), deflate::kDistanceExtra.data(),
                 30, &bd, &distances);
  // Unlike in Fixed, an incomplete distance table ends the block, and it too has to be released.
  if (result != 0) {
    deflate::FreeDecodeTable(literals, deflate::HeapTableAllocator());
    deflate::FreeDecodeTable(distances, deflate::HeapTableAllocator());
    return result;
  }
  result = Codes(literals, bl, distances, bd);
  deflate::FreeDecodeTable(literals, deflate::HeapTableAllocator());
  deflate::FreeDecodeTable(distances, deflate::HeapTableAllocator());
  return result != 0 ? 1 : 0;
}

int ReferenceInflater::Codes(const DecodeEntry* literals, uint32_t bl, const DecodeEntry* distances,
                             uint32_t bd) {
  for (;;) {
    NeedBits(bl);
    const DecodeEntry* entry = literals + Bits(bl);
    // An operation above 16 leads to a further table, indexed by operation - 16 bits: 19 means 3
    // more bits. 99 marks a code with no meaning. Below, 16 is a literal, 15 ends the block, and
    // smaller values count the extra bits of a length.
    while (entry->operation > 16) {
      if (entry->operation == 99)
        return 1;
      DropBits(entry->bits);
      const uint32_t e = entry->operation - 16u;
      NeedBits(e);
      entry = entry->link + Bits(e);
    }
    DropBits(entry->bits);
    if (entry->operation == 16) {
      if (Put(static_cast<uint8_t>(entry->value)))
        return 0;
      continue;
    }
    if (entry->operation == 15)
      return 0;

    uint32_t e = entry->operation;
    NeedBits(e);
    const uint32_t length = entry->value + Bits(e);
    DropBits(e);
    NeedBits(bd);
    entry = distances + Bits(bd);
    while (entry->operation > 16) {
      if (entry->operation == 99)
        return 1;
      DropBits(entry->bits);
      e = entry->operation - 16u;
      NeedBits(e);
      entry = entry->link + Bits(e);
    }
    DropBits(entry->bits);
    e = entry->operation;
    NeedBits(e);
    const uint32_t distance = entry->value + Bits(e);
    DropBits(e);
    // Byte by byte: the circular source and destination need no pieces then.
    uint32_t from = (window_pos_ - distance) & (kWindowSize - 1);
    // Each byte is stored before the next is read, so distance 1 and length 5 repeat the last byte
    // five times. A distance reaching before the stream's start finds the zeros set by
    // ResetBitState.
    for (uint32_t i = 0; i < length; ++i) {
      const uint8_t byte = window_[from];
      from = (from + 1) & (kWindowSize - 1);
      if (Put(byte))
        return 0;
    }
  }
}

void ReferenceInflater::InflateFinish(deflate::WindowSink& sink) {
  // NeedBits may have read past the last code. Whole unused bytes go back to the reader: with 19
  // bits held, two are returned and 3 bits remain, leaving the archive position right behind the
  // stream.
  while (bit_count_ >= 8) {
    bit_count_ -= 8;
    UngetInputByte();
  }
  sink.PutWindowBytes(window_, window_pos_);
}

}  // namespace gzfmt::testing
