#include "tests/support/reference_inflater.h"

#include <cstring>

namespace gzfmt::testing {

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

// The control counts its results as 0 (decoded), 1 (bad data) and 2 (bad codes), code
// sets and blocks alike, and names them only at its edge.
deflate::BlockResult BlockResultOf(int number) {
  switch (number) {
    case 0:
      return deflate::BlockResult::kOk;
    case 1:
      return deflate::BlockResult::kBadData;
    default:
      return deflate::BlockResult::kBadCodes;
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

// Orders the symbols of a code set canonically and says whether the set can be decoded:
// 2 when no symbol has a code or some length has more codes than patterns left for it,
// 1 when patterns are left that no symbol owns, 0 when usable. A list of exactly one
// length (a single distance code) may leave patterns free, and so may the fixed distance
// code, whose caller accepts 1; a free pattern decodes as an invalid code. Lengths run
// from 0 to 15, all that a stream can give.
int ReferenceInflater::Construct(const uint8_t* lengths, uint32_t n, CanonicalCode* code) {
  *code = CanonicalCode{};
  for (uint32_t symbol = 0; symbol < n; ++symbol)
    ++code->count[lengths[symbol]];
  if (code->count[0] == n)
    return 2;

  // Each length has twice the patterns that the shorter codes left free.
  int32_t free_patterns = 1;
  for (uint32_t length = 1; length <= deflate::kMaxCodeLength; ++length) {
    free_patterns = 2 * free_patterns - code->count[length];
    if (free_patterns < 0)
      return 2;
    if (code->count[length] != 0)
      code->longest = length;
  }

  uint32_t next[deflate::kMaxCodeLength + 1] = {};
  for (uint32_t length = 1; length < deflate::kMaxCodeLength; ++length)
    next[length + 1] = next[length] + code->count[length];
  for (uint32_t symbol = 0; symbol < n; ++symbol) {
    if (lengths[symbol] != 0)
      code->symbols[next[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
  }
  return free_patterns != 0 && n != 1 ? 1 : 0;
}

// The next symbol of a code, or -1 for a pattern that no symbol owns. A code's first bit
// is its highest; bits are looked at one at a time, and a byte is fetched only for the
// bit that needs it. The codes of length k are consecutive numbers that start where the
// codes of length k - 1 ended, doubled: so after k bits the number seen so far is either
// one of them or the start of a longer code. Past the longest length nothing can match.
// A code's bits are left in the buffer, and *length says how many they are: the caller
// takes them once it knows the symbol means something. The bits of an invalid code stay
// (InflateFinish gives their whole bytes back).
int ReferenceInflater::Decode(const CanonicalCode& code, uint32_t* length_found) {
  uint32_t seen = 0;   // the bits seen so far, as a number
  uint32_t first = 0;  // the first code of this length
  uint32_t index = 0;  // where this length's symbols start in canonical order
  for (uint32_t length = 1; length <= code.longest; ++length) {
    NeedBits(length);
    seen = (seen << 1) | ((bit_buffer_ >> (length - 1)) & 1);
    const uint32_t count = code.count[length];
    if (seen - first < count) {
      *length_found = length;
      return code.symbols[index + (seen - first)];
    }
    index += count;
    first = (first + count) << 1;
  }
  return -1;
}

int ReferenceInflater::Fixed() {
  CanonicalCode literals;
  int result = Construct(deflate::kFixedLiteralLengths.data(), deflate::kMaxCodes, &literals);
  if (result != 0)
    return result;
  uint8_t distance_lengths[deflate::kMaxDistanceCodes];
  for (uint8_t& length : distance_lengths)
    length = deflate::kFixedDistanceLength;
  CanonicalCode distances;
  result = Construct(distance_lengths, deflate::kMaxDistanceCodes, &distances);
  // Thirty codes of five bits leave two patterns free (symbols 30 and 31 would own them).
  if (result > 1)
    return result;
  result = Codes(literals, distances);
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
  if (nl > 286 || nd > 30)
    return 1;

  uint8_t code_lengths[19] = {};
  for (uint32_t i = 0; i < nc; ++i) {
    NeedBits(3);
    code_lengths[deflate::kCodeLengthOrder[i]] = static_cast<uint8_t>(Bits(3));
    DropBits(3);
  }
  CanonicalCode length_code;
  int result = Construct(code_lengths, 19, &length_code);
  if (result != 0)
    return result;

  uint8_t lengths[316];
  uint32_t previous = 0;
  uint32_t i = 0;
  while (i < nl + nd) {
    uint32_t code_length = 0;
    const int symbol = Decode(length_code, &code_length);
    if (symbol < 0)
      return 1;  // a complete code has no free pattern; kept for plainness
    DropBits(code_length);
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      previous = static_cast<uint32_t>(symbol);
      continue;
    }
    uint32_t repeat = 0;
    uint32_t value = 0;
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
    if (i + repeat > nl + nd)
      return 1;
    while (repeat-- > 0)
      lengths[i++] = static_cast<uint8_t>(value);
  }

  CanonicalCode literals;
  result = Construct(lengths, nl, &literals);
  if (result != 0)
    return result;
  CanonicalCode distances;
  result = Construct(lengths + nl, nd, &distances);
  if (result != 0)
    return result;
  result = Codes(literals, distances);
  return result != 0 ? 1 : 0;
}

int ReferenceInflater::Codes(const CanonicalCode& literals, const CanonicalCode& distances) {
  for (;;) {
    uint32_t code_length = 0;
    const int symbol = Decode(literals, &code_length);
    if (symbol < 0)
      return 1;
    // Symbols 286 and 287 have codes only in the fixed code, and no meaning: invalid
    // codes, whose bits stay.
    const auto row = static_cast<uint32_t>(symbol) - deflate::kFirstLengthSymbol;
    if (symbol > 256 && deflate::kLengthExtra[row] == deflate::kInvalidExtra)
      return 1;
    DropBits(code_length);
    if (symbol < 256) {
      if (Put(static_cast<uint8_t>(symbol)))
        return 0;
      continue;
    }
    if (symbol == 256)
      return 0;

    uint32_t e = deflate::kLengthExtra[row];
    NeedBits(e);
    const uint32_t length = deflate::kLengthBase[row] + Bits(e);
    DropBits(e);

    const int distance_symbol = Decode(distances, &code_length);
    if (distance_symbol < 0)
      return 1;
    DropBits(code_length);
    const auto distance_row = static_cast<uint32_t>(distance_symbol);
    e = deflate::kDistanceExtra[distance_row];
    NeedBits(e);
    const uint32_t distance = deflate::kDistanceBase[distance_row] + Bits(e);
    DropBits(e);
    // Byte by byte: the circular source and destination need no pieces then.
    uint32_t from = (window_pos_ - distance) & (kWindowSize - 1);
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
