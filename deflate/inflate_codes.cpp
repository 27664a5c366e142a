// The inflate decoder's code loop: the symbols of a fixed or dynamic block, decoded by
// table lookup into the window.
//
// The fast part runs while the input taken from the source holds enough bytes for every
// refill of a symbol and the window has room for the longest match. It keeps bit buffer,
// bit count, window position and an input pointer in locals, refills once per symbol
// (three times on a 32-bit build), never hands over and calls nothing. Near the end of
// the taken input (the end of a cache fill) and near the window end the careful part
// decodes one symbol at a time with every check made where it arises: input a byte at a
// time when the taken input runs short, matches in pieces that end where the destination
// reaches the window end, a hand-over each time the window fills.
//
// Match copies: the history lies right in front of the window, so a match's source is the
// bytes `distance` in front of its destination, never wrapped. A source that ends before
// the destination begins is moved as a block; in the fast part in 16-byte pieces that may
// run up to 15 bytes past the match's end, into bytes that are decoded later (or into the
// scratch behind the window). A distance shorter than the piece size is copied in 8-byte
// moves: a run of one byte as eight copies of it, a pattern of 2 to 7 bytes a pattern
// length at a time.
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
using inflate_bits::Mask;
using inflate_bits::RefillWord;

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

// Fast match copies move 16 bytes at a time and may write that far past the match.
constexpr uint32_t kCopyChunk = 16;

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

// The fast loop's match copy: the destination ends before the window end. Up to
// kCopyChunk - 1 bytes past the end of the match may be written; they are decoded later.
inline void CopyMatchFast(uint8_t* to, uint32_t distance, uint32_t length) {
  const uint8_t* const from = to - distance;
  if (distance >= kCopyChunk) {
    uint32_t done = 0;
    do {
      uint8_t chunk[kCopyChunk];
      std::memcpy(chunk, from + done, kCopyChunk);
      std::memcpy(to + done, chunk, kCopyChunk);
      done += kCopyChunk;
    } while (done < length);
  } else if (distance >= 8) {
    uint32_t done = 0;
    do {
      uint8_t chunk[8];
      std::memcpy(chunk, from + done, 8);
      std::memcpy(to + done, chunk, 8);
      done += 8;
    } while (done < length);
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

// The low n bits of the fast loop's fields, for n up to 16: extra bits take at most 13,
// and a sub-table is at most 16 bits wide (no wider than the primary table, which is no
// wider than the longest code). A load instead of a shift, a move and a subtraction.
constexpr uint32_t kMaxFieldBits = 16;
constexpr std::array<uint32_t, kMaxFieldBits + 1> kLowMasks = [] {
  std::array<uint32_t, kMaxFieldBits + 1> masks{};
  for (uint32_t n = 0; n <= kMaxFieldBits; ++n)
    masks[n] = (uint32_t{1} << n) - 1;
  return masks;
}();
static_assert(kOpMaxExtraBits <= kMaxFieldBits, "an extra-bit count indexes the masks");

inline uint32_t LowBits(BitWord buffer, uint32_t n) {
  return static_cast<uint32_t>(buffer) & kLowMasks[n];
}

// The fast loop's code lookup: follows sub-table links from a table entry, dropping the
// bits of each link, to the entry of the code; null for an invalid code. The bit buffer
// already holds every bit the code can take.
inline const DecodeEntry* FollowLinks(const DecodeEntry* entry, BitWord& buffer, uint32_t& count) {
  // Most codes end in the primary table: the loop is laid out for falling through (every
  // compiler that builds gzfmt knows the hint).
  while (__builtin_expect(entry->operation > kOpLiteral, 0)) {
    if (entry->operation == kOpInvalid)
      return nullptr;
    const uint32_t sub_bits = entry->operation - kOpLinkBase;
    buffer >>= entry->bits;
    count -= entry->bits;
    entry = entry->link + LowBits(buffer, sub_bits);
  }
  return entry;
}

}  // namespace

// ==== The code loop ====================================================================

BlockResult Inflater::DecodeCodes(const DecodeEntry* literals, uint32_t literal_bits,
                                  const DecodeEntry* distances, uint32_t distance_bits) {
  for (;;) {
    Step step = DecodeFast(literals, literal_bits, distances, distance_bits);
    if (step == Step::kNext)
      step = DecodeCareful(literals, literal_bits, distances, distance_bits);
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

// Symbols while the taken input and the window leave room for a whole symbol; kNext when it
// leaves that region (possibly at once).
Inflater::Step Inflater::DecodeFast(const DecodeEntry* literals, uint32_t literal_bits,
                                    const DecodeEntry* distances, uint32_t distance_bits) {
  if (static_cast<size_t>(in_end_ - in_) < kFastInputMargin || window_pos_ > kFastWindowLimit)
    return Step::kNext;

  const uint8_t* const in_limit = in_end_ - kFastInputMargin;
  const uint8_t* in = in_;
  BitWord buffer = bit_buffer_;
  uint32_t count = bit_count_;
  uint32_t pos = window_pos_;
  uint8_t* const window = window_;
  const BitWord literal_mask = Mask(literal_bits);
  const BitWord distance_mask = Mask(distance_bits);
  Step step = Step::kNext;

  // Each symbol's primary entry is looked up before the refill that precedes it, so that
  // the lookup does not wait for the refill: the bits it takes are the same either way.
  // A refill leaves every bit of the word real input and a symbol takes at most 48 bits
  // of it (15 on a 32-bit build, since its last refill), so the bits above the
  // count still hold the next 15 bits of input, and a primary table is no wider than
  // the longest code. The first lookup follows a refill of its own.
  RefillWord(buffer, count, in);
  const DecodeEntry* entry = literals + (buffer & literal_mask);
  for (;;) {
    // The literal/length code, through its sub-tables.
    entry = FollowLinks(entry, buffer, count);
    if (entry == nullptr) {
      step = Step::kInvalidCode;
      break;
    }
    if (entry->operation == kOpLiteral) {
      buffer >>= entry->bits;
      count -= entry->bits;
      window[pos++] = static_cast<uint8_t>(entry->value);
    } else if (entry->operation == kOpEndOfBlock) {
      buffer >>= entry->bits;
      count -= entry->bits;
      step = Step::kBlockEnded;
      break;
    } else {
      // A length and its extra bits, dropped together (at most 15 + 5 bits); then the
      // distance. Every refill stays where it was: between the parts on a 32-bit build.
      uint32_t taken = entry->bits + entry->operation;
      const uint32_t length = entry->value + LowBits(buffer >> entry->bits, entry->operation);
      buffer >>= taken;
      count -= taken;
      if constexpr (kFastRefills > 1)
        RefillWord(buffer, count, in);
      entry = FollowLinks(distances + (buffer & distance_mask), buffer, count);
      if (entry == nullptr) {
        step = Step::kInvalidCode;
        break;
      }
      uint32_t distance;
      if constexpr (kFastRefills > 1) {
        buffer >>= entry->bits;
        count -= entry->bits;
        RefillWord(buffer, count, in);
        distance = entry->value + LowBits(buffer, entry->operation);
        taken = entry->operation;
      } else {
        distance = entry->value + LowBits(buffer >> entry->bits, entry->operation);
        taken = entry->bits + entry->operation;  // at most 15 + 13 bits
      }
      buffer >>= taken;
      count -= taken;

      // The copy; its destination ends before the window end.
      CopyMatchFast(window + pos, distance, length);
      pos += length;
    }
    if (in > in_limit || pos > kFastWindowLimit)
      break;
    entry = literals + (buffer & literal_mask);
    RefillWord(buffer, count, in);
  }

  in_ = in;
  bit_buffer_ = buffer;
  bit_count_ = count;
  window_pos_ = pos;
  return step;
}

// One symbol, one step at a time: input a byte at a time where the taken input runs short, the
// window end crossed piece by piece with hand-overs.
Inflater::Step Inflater::DecodeCareful(const DecodeEntry* literals, uint32_t literal_bits,
                                       const DecodeEntry* distances, uint32_t distance_bits) {
  const DecodeEntry* entry = LookUpCode(literals, literal_bits);
  if (entry == nullptr)
    return Step::kInvalidCode;
  DropBits(entry->bits);
  if (entry->operation == kOpLiteral) {
    window_[window_pos_++] = static_cast<uint8_t>(entry->value);
    if (window_pos_ == kWindowSize && HandOver())
      return Step::kStopped;
    return Step::kNext;
  }
  if (entry->operation == kOpEndOfBlock)
    return Step::kBlockEnded;

  uint32_t extra_bits = entry->operation;
  NeedBits(extra_bits);
  const uint32_t length = entry->value + PeekBits(extra_bits);
  DropBits(extra_bits);

  entry = LookUpCode(distances, distance_bits);
  if (entry == nullptr)
    return Step::kInvalidCode;
  DropBits(entry->bits);
  extra_bits = entry->operation;
  NeedBits(extra_bits);
  const uint32_t distance = entry->value + PeekBits(extra_bits);
  DropBits(extra_bits);

  return CopyMatch(length, distance) ? Step::kStopped : Step::kNext;
}

// The careful part's code lookup: the entry of the next code in a table of the given
// primary width, its links followed with input fetched as each level needs it; null for
// an invalid code. The entry's own bits are left for the caller to drop.
const DecodeEntry* Inflater::LookUpCode(const DecodeEntry* table, uint32_t table_bits) {
  NeedBits(table_bits);
  const DecodeEntry* entry = table + PeekBits(table_bits);
  while (entry->operation > kOpLiteral) {
    if (entry->operation == kOpInvalid)
      return nullptr;
    DropBits(entry->bits);
    const uint32_t sub_bits = entry->operation - kOpLinkBase;
    NeedBits(sub_bits);
    entry = entry->link + PeekBits(sub_bits);
  }
  return entry;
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
