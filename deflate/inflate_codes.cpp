// The inflate decoder's code loop: the symbols of a fixed or dynamic block, decoded by
// lookups in their two-level tables (decode_table.h) into the window.
//
// The fast part runs while the input taken from the source holds enough bytes for every
// refill of a round and the window has room for the longest match. It keeps bit buffer,
// bit count, window position and an input pointer in locals, never hands over and calls
// nothing. It works in rounds: one refill (three on a 32-bit build, between the parts of
// a match) and the symbols it pays for: a match, or a literal and, on a 64-bit build, a
// second one when it follows. Its tests go from the most common kind of entry to the
// rarest, and most lengths carry their extra bits' value in their entry, so that a match
// reads extra bits only for its distance. It checks its limits once per group of rounds,
// as many as are sure to start inside them, not after every symbol. Near the end of
// the taken input (the end of a cache fill) and near the window end the careful part
// decodes one symbol at a time with every check made where it arises: input a byte at a
// time when the taken input runs short, matches in pieces that end where the destination
// reaches the window end, a hand-over each time the window fills. It goes on until the
// fast part's region begins again, its bit input in locals for each symbol.
//
// How far ahead of what it used the fast part has read when it leaves decides where the
// archive stands at the next hand-over, and so the progress positions the host sees; the
// careful part fetches input as a decoder that reads one bit at a time does, a byte only
// when the code or the field in hand needs its bits, so a stream that runs out fails at
// the same step either way.
//
// Match copies: the history lies right in front of the window, so a match's source is the
// bytes `distance` in front of its destination, never wrapped. A source that ends before
// the destination begins is moved as a block; in the fast part in 16-byte pieces (8-byte
// ones for distances of 8 to 15), the first 32 bytes always (16 on a 32-bit machine),
// that may run up to 31 bytes past the match's end, into bytes that are decoded later (or into the
// scratch behind the window). A shorter distance is copied in 8-byte moves: a run of one byte as
// eight copies of it, a pattern of 2 to 7 bytes a pattern length at a time.
#include <array>
#include <cstddef>
#include <cstring>

#include "deflate/format.h"
#include "deflate/inflate_bits.h"
#include "deflate/inflater.h"

namespace gzfmt::deflate {
namespace {

using inflate_bits::BitWord;
using inflate_bits::kBitsAfterRefill;
using inflate_bits::kWordBits;
using inflate_bits::kWordBytes;
using inflate_bits::RefillWord;
using inflate_bits::SubTableEntry;

// The window holds exactly the history that the farthest distance reaches.
static_assert(Inflater::kWindowSize == deflate::kMaxDistance);

// The fast loop runs while the window position leaves room for the longest match without
// reaching the window end, so that it never has to hand over.
constexpr uint32_t kFastWindowLimit = Inflater::kWindowSize - deflate::kMaxMatchLength - 1;

// The fast loop runs while the taken input holds this many unused bytes at the start of a
// symbol: enough for every refill of the symbol (one on a 64-bit build, three on a 32-bit
// one), each loading a whole word and keeping up to a word minus one byte of it.
constexpr uint32_t kFastRefills = kWordBits >= 64 ? 1 : 3;
constexpr uint32_t kFastInputMargin = 16;
static_assert(kFastInputMargin >= (kFastRefills - 1) * (kWordBytes - 1) + kWordBytes);
// After one refill the buffer covers, on a 64-bit build, a whole symbol: a literal/length
// code with its extra bits (15 + 5) and a distance code with its extra bits (15 + 13) ...
static_assert(kWordBits < 64 || kBitsAfterRefill >= 15 + 5 + 15 + 13);
// ... and on a 32-bit build each of the three parts between refills.
static_assert(kBitsAfterRefill >= 15 + 5 && kBitsAfterRefill >= 15);

// The rounds of a group: as many as certainly start inside the loop limits, given the
// taken input's unused bytes up to its limit and the window's room up to its limit at the
// group's start (inside both). A round takes at most kMaxRoundInput bytes of input (each
// of its refills at most a word less one byte) and writes at most a match.
constexpr uint32_t kMaxRoundInput = kFastRefills * (kWordBytes - 1);
inline uint32_t RoundsWithin(ptrdiff_t input_left, uint32_t window_left) {
  const auto by_input = static_cast<size_t>(input_left) / kMaxRoundInput;
  const uint32_t by_window = window_left / deflate::kMaxMatchLength;
  return 1 + static_cast<uint32_t>(by_input < by_window ? by_input : by_window);
}

// Each round's primary entry is looked up before the refill that precedes it, so that the
// lookup does not wait for the refill: the bits it takes are the same either way. A
// refill leaves every bit of the word real input (the bits above the count are the input
// that follows, not zeros), and since its last refill a round takes at most 48 bits of
// them on a 64-bit build (a match, or two literals of up to 15 bits) and 15 on a 32-bit
// one (a literal, or a distance's extra bits), so that at least the literal/length
// table's width of real bits stands above what it took.
static_assert(kWordBits - (kWordBits >= 64 ? 15 + 5 + 15 + 13 : 15) >= deflate::kLiteralTableWidth);

// Fast match copies move 16 bytes at a time (8 for distances under 16), the first
// kCopyAhead bytes of a match without asking its length, so that the short matches, the
// most common ones, take no loop; they may write that far past the match. A 32-bit
// machine moves a 16-byte piece in four words, and there the longer start cost more time
// on the corpora than the loop it saves.
constexpr uint32_t kCopyChunk = 16;
constexpr uint32_t kCopyAhead = sizeof(void*) >= 8 ? 2 * kCopyChunk : kCopyChunk;
static_assert(kCopyAhead % kCopyChunk == 0);

// A piece of a match, ascending: one block move when the source ends before the
// destination begins, byte by byte otherwise, so that a distance shorter than the piece
// repeats its pattern.
inline void CopyPiece(uint8_t* to, const uint8_t* from, uint32_t piece) {
  if (static_cast<size_t>(to - from) >= piece) {
    std::memcpy(to, from, piece);
  } else {
    for (uint32_t i = 0; i < piece; ++i)
      to[i] = from[i];
  }
}

// Moves `size` bytes from `from` to `to` through a register, so that the bytes it reads
// are the ones there before it writes.
template <uint32_t size>
inline void MoveWord(uint8_t* to, const uint8_t* from) {
  uint8_t word[size];
  std::memcpy(word, from, size);
  std::memcpy(to, word, size);
}

// The fast loop's match copy: the destination ends before the window end. Up to
// kCopyAhead - 1 bytes past the end of the match may be written; they are decoded later
// (or land in the scratch behind the window buffer).
inline void CopyMatchFast(uint8_t* to, uint32_t distance, uint32_t length) {
  const uint8_t* const from = to - distance;
  if (distance >= kCopyChunk) {
    for (uint32_t done = 0; done < kCopyAhead; done += kCopyChunk)
      MoveWord<kCopyChunk>(to + done, from + done);
    for (uint32_t done = kCopyAhead; done < length; done += kCopyChunk)
      MoveWord<kCopyChunk>(to + done, from + done);
  } else if (distance >= 8) {
    // Each 8-byte move reads bytes that the moves before it wrote.
    for (uint32_t done = 0; done < kCopyAhead; done += 8)
      MoveWord<8>(to + done, from + done);
    for (uint32_t done = kCopyAhead; done < length; done += 8)
      MoveWord<8>(to + done, from + done);
  } else if (distance == 1) {
    // A run of one byte: eight copies of it at a time.
    const uint64_t run = uint64_t{*from} * 0x0101010101010101u;
    uint32_t done = 0;
    do {
      std::memcpy(to + done, &run, 8);
      done += 8;
    } while (done < length);
  } else {
    // A pattern of 2 to 7 bytes. Each 8-byte move carries the `distance` bytes in front
    // of its destination, which are right, into its own first `distance` bytes; the rest
    // of what it carries may not be right yet, so the next move starts `distance` bytes
    // further on and overwrites it. The last one ends at most 7 bytes past the match.
    uint32_t done = 0;
    do {
      uint8_t chunk[8];
      std::memcpy(chunk, from + done, 8);
      std::memcpy(to + done, chunk, 8);
      done += distance;
    } while (done < length);
  }
}

// The low n bits, for n up to an entry's bits (a 15-bit code and 13 extra bits). A load
// instead of a shift, a move and a subtraction.
constexpr uint32_t kMaxFieldBits = 28;
constexpr std::array<uint32_t, kMaxFieldBits + 1> kLowMasks = [] {
  std::array<uint32_t, kMaxFieldBits + 1> masks{};
  for (uint32_t n = 0; n <= kMaxFieldBits; ++n)
    masks[n] = (uint32_t{1} << n) - 1;
  return masks;
}();
static_assert(kMaxFieldBits >= deflate::kMaxCodeLength + 13, "an entry's bits index the masks");

inline uint32_t LowBits(BitWord buffer, uint32_t n) {
  return static_cast<uint32_t>(buffer) & kLowMasks[n];
}

// The value of a length's or a distance's extra bits: the bits between its code's length
// and its entry's bits.
inline uint32_t ExtraValue(BitWord buffer, DecodeEntry entry) {
  return LowBits(buffer, entry.Bits()) >> entry.LengthOrDistanceCodeBits();
}

}  // namespace

// ==== The code loop ====================================================================

// Whether the taken input and the window leave room for a whole round of the fast loop.
bool Inflater::InFastRegion() const {
  return static_cast<size_t>(in_end_ - in_) >= kFastInputMargin && window_pos_ <= kFastWindowLimit;
}

BlockResult Inflater::DecodeCodes(const DecodeEntry* literals, const DecodeEntry* distances) {
  for (;;) {
    Step step = DecodeFast(literals, distances);
    // The careful part goes on until the fast loop's region starts again.
    while (step == Step::kNext && !InFastRegion())
      step = DecodeCareful(literals, distances);
    switch (step) {
      case Step::kNext:
        break;
      case Step::kBlockEnded:
      case Step::kStopped:
        return BlockResult::kOk;
      case Step::kInvalidCode:
        return BlockResult::kBadData;
    }
  }
}

// Rounds of symbols while the taken input and the window leave room for a whole round;
// kNext when it leaves that region (possibly at once). A round is one refill and what it
// pays for: a literal, a match or the end of the block.
// The loop limits are checked once per group of rounds: a group is as many rounds as
// certainly start inside them (RoundsWithin).
Inflater::Step Inflater::DecodeFast(const DecodeEntry* literals, const DecodeEntry* distances) {
  if (!InFastRegion())
    return Step::kNext;
  // What a match copy writes past its end stays inside the buffer: a round starts at most
  // at kFastWindowLimit, and the scratch behind the last window takes the rest.
  static_assert(kFastWindowLimit + kCopyAhead <= kWindowSize + kWindowSlack);
  static_assert(kFastWindowLimit + deflate::kMaxMatchLength + kCopyChunk - 1 <=
                kWindowSize + kWindowSlack);

  const uint8_t* const in_limit = in_end_ - kFastInputMargin;
  const uint8_t* in = in_;
  BitWord buffer = bit_buffer_;
  uint32_t count = bit_count_;
  uint8_t* const out_limit = window_ + kFastWindowLimit;
  uint8_t* out = window_ + window_pos_;
  constexpr BitWord literal_mask = (BitWord{1} << deflate::kLiteralTableWidth) - 1;
  constexpr BitWord distance_mask = (BitWord{1} << deflate::kDistanceTableWidth) - 1;
  Step step = Step::kNext;

  // Each round's primary entry is looked up before the refill that precedes it (see
  // above); the first lookup follows a refill of its own. A group's rounds are counted
  // from where the input stood before its first refill.
  const uint8_t* group_in = in;
  RefillWord(buffer, count, in);
  DecodeEntry entry = literals[buffer & literal_mask];
  for (;;) {
    for (uint32_t rounds =
             RoundsWithin(in_limit - group_in, static_cast<uint32_t>(out_limit - out));
         ;) {
      // The tests go from the most common kind of entry to the rarest; a link leads to
      // the entry of a long code, which is tested again. Every compiler that builds gzfmt
      // knows the hints.
      for (;;) {
        if (entry.IsLiteral()) {
          buffer >>= entry.Bits();
          count -= entry.Bits();
          *out++ = static_cast<uint8_t>(entry.Value());
          entry = literals[buffer & literal_mask];
          // On a 64-bit build a second literal from the same refill: two take at most 30
          // bits. A 32-bit refill leaves too few for it.
          if (kWordBits >= 64 && entry.IsLiteral()) {
            buffer >>= entry.Bits();
            count -= entry.Bits();
            *out++ = static_cast<uint8_t>(entry.Value());
            entry = literals[buffer & literal_mask];
          }
          break;
        }
        if (__builtin_expect(entry.IsLengthOrDistance(), 1)) {
          // A length and its extra bits, dropped together (at most 15 + 5 bits); most
          // lengths carry their extra bits' value in the entry. Then the distance. A
          // 32-bit build refills between the parts.
          uint32_t length = entry.Value();
          if (__builtin_expect(entry.HasExtraBitsToRead(), 0))
            length += ExtraValue(buffer, entry);
          buffer >>= entry.Bits();
          count -= entry.Bits();
          if constexpr (kFastRefills > 1)
            RefillWord(buffer, count, in);
          DecodeEntry distance_entry = distances[buffer & distance_mask];
          if (__builtin_expect(!distance_entry.IsLengthOrDistance(), 0)) {
            if (distance_entry.IsLink())
              distance_entry = SubTableEntry(distances, distance_entry, buffer);
            if (!distance_entry.IsLengthOrDistance()) {
              step = Step::kInvalidCode;
              goto done;
            }
          }
          uint32_t distance;
          if constexpr (kFastRefills > 1) {
            buffer >>= distance_entry.CodeBits();
            count -= distance_entry.CodeBits();
            RefillWord(buffer, count, in);
            distance = distance_entry.Value() + LowBits(buffer, distance_entry.ExtraBits());
            buffer >>= distance_entry.ExtraBits();
            count -= distance_entry.ExtraBits();
          } else {
            distance = distance_entry.Value() + ExtraValue(buffer, distance_entry);
            buffer >>= distance_entry.Bits();  // at most 15 + 13 bits
            count -= distance_entry.Bits();
          }

          // The copy; its destination ends before the window end.
          CopyMatchFast(out, distance, length);
          out += length;
          entry = literals[buffer & literal_mask];
          break;
        }
        if (entry.IsLink()) {
          entry = SubTableEntry(literals, entry, buffer);
          continue;
        }
        if (entry.IsEndOfBlock()) {
          buffer >>= entry.Bits();
          count -= entry.Bits();
          step = Step::kBlockEnded;
        } else {
          step = Step::kInvalidCode;  // nothing of the invalid code is consumed
        }
        goto done;
      }
      if (--rounds == 0)
        break;
      RefillWord(buffer, count, in);
    }
    if (in > in_limit || out > out_limit)
      break;
    group_in = in;
    RefillWord(buffer, count, in);
  }

done:
  in_ = in;
  bit_buffer_ = buffer;
  bit_count_ = count;
  window_pos_ = static_cast<uint32_t>(out - window_);
  return step;
}

// One symbol, one step at a time: input a byte at a time where the taken input runs short
// and only as far as each code needs, the window end crossed piece by piece with
// hand-overs. The bit input stays in locals until the symbol is decoded. A code found
// invalid is left unconsumed.
Inflater::Step Inflater::DecodeCareful(const DecodeEntry* literals, const DecodeEntry* distances) {
  LocalBits bits = TakeBits();
  const DecodeEntry entry = LookUpCode(bits, literals, deflate::kLiteralTableWidth);
  if (entry.IsLiteral()) {
    DropBits(bits, entry.CodeBits());
    PutBits(bits);
    window_[window_pos_++] = static_cast<uint8_t>(entry.Value());
    if (window_pos_ == kWindowSize && HandOver())
      return Step::kStopped;
    return Step::kNext;
  }
  if (!entry.IsLengthOrDistance()) {
    if (entry.IsEndOfBlock())
      DropBits(bits, entry.CodeBits());
    PutBits(bits);
    return entry.IsEndOfBlock() ? Step::kBlockEnded : Step::kInvalidCode;
  }

  DropBits(bits, entry.CodeBits());
  uint32_t extra_bits = entry.ExtraBits();
  NeedBits(bits, extra_bits);
  const uint32_t length = entry.Value() + PeekBits(bits, extra_bits);
  DropBits(bits, extra_bits);

  const DecodeEntry distance_entry = LookUpCode(bits, distances, deflate::kDistanceTableWidth);
  if (!distance_entry.IsLengthOrDistance()) {
    PutBits(bits);
    return Step::kInvalidCode;
  }
  DropBits(bits, distance_entry.CodeBits());
  extra_bits = distance_entry.ExtraBits();
  NeedBits(bits, extra_bits);
  const uint32_t distance = distance_entry.Value() + PeekBits(bits, extra_bits);
  DropBits(bits, extra_bits);
  PutBits(bits);

  return CopyMatch(length, distance) ? Step::kStopped : Step::kNext;
}

// Copies a match in pieces, each ending where the destination reaches the window end;
// true when a hand-over on the way stopped the block (the rest is dropped). After a
// hand-over the history in front of the new window holds the source's rest.
bool Inflater::CopyMatch(uint32_t length, uint32_t distance) {
  while (length > 0) {
    uint32_t piece = kWindowSize - window_pos_;
    if (piece > length)
      piece = length;
    uint8_t* const to = window_ + window_pos_;
    CopyPiece(to, to - distance, piece);
    window_pos_ += piece;
    length -= piece;
    if (window_pos_ == kWindowSize && HandOver())
      return true;
  }
  return false;
}

}  // namespace gzfmt::deflate
