// The inflate decoder's bit input, shared by inflater.cpp (block headers, stored blocks,
// code lengths) and inflate_codes.cpp (the code loop). Internal to the decoder.
//
// The bit buffer holds input bits fetched but not consumed, the next bit lowest (bit order
// of DEFLATE: a byte's least significant bit comes first). Two ways fill it:
//  - RefillWord, where the input taken from the source holds at least a word of unused
//    bytes: one load, taking every whole byte that fits;
//  - NextInputByte, one byte per 8 bits needed, where it holds less (the last bytes of
//    the archive reader's cache fill, the end of the input).
// Invariant: bits above the bit count are either 0 or copies of the input bits that follow
// (RefillWord leaves the bits of the byte that fits only partly there, and the next
// refill ORs the same bits in again). Whoever takes bytes past the buffer (a stored block)
// or leaves the source to others (a hand-over, the end of a block) first clears them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "deflate/inflater.h"

namespace gzfmt::deflate::inflate_bits {

using BitWord = Inflater::BitWord;
inline constexpr uint32_t kWordBits = sizeof(BitWord) * 8;
inline constexpr uint32_t kWordBytes = sizeof(BitWord);
// After one refill the buffer holds at least this many bits.
inline constexpr uint32_t kBitsAfterRefill = kWordBits - 8;

// The byte that NextInputByte returns once reading has failed. Zero bits end a fixed
// block at once, fail a stored block's length check and run a dynamic block into the next
// hand-over at the latest, where the failed input stops it.
inline constexpr uint32_t kFillerByte = 0;

// The mask for the low n bits, n from 0 to the word size.
inline BitWord Mask(uint32_t n) {
  return n >= kWordBits ? ~BitWord{0} : (BitWord{1} << n) - 1;
}

// A word of input bytes, the first byte lowest.
inline BitWord LoadWord(const uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    BitWord word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
  } else {
    BitWord word = 0;
    for (uint32_t i = 0; i < kWordBytes; ++i)
      word |= BitWord{bytes[i]} << (8 * i);
    return word;
  }
}

// Tops the buffer up from at least kWordBytes readable bytes at `in`, taking every whole
// byte that fits: afterwards `count` is kBitsAfterRefill or more. The bits of the byte that
// fits only partly land above `count`; they are the very bits that the next refill ORs in
// again, which is why bits above the count may be copies of the following input.
inline void RefillWord(BitWord& buffer, uint32_t& count, const uint8_t*& in) {
  buffer |= LoadWord(in) << count;
  in += (kWordBits - 1 - count) / 8;
  count |= kBitsAfterRefill;  // equals count + 8 * (bytes taken) for any count below a word
}

// The entry of a code longer than the primary width, from the link its first bits lead
// to: the sub-table is indexed by the bits after the primary ones. Nothing is dropped, as
// sub-table entries count the code's bits from its first.
inline DecodeEntry SubTableEntry(const DecodeEntry* table, DecodeEntry link, BitWord buffer) {
  const auto index =
      static_cast<uint32_t>(buffer >> link.Bits()) & ((1u << link.SubTableBits()) - 1);
  return table[link.SubTableOffset() + index];
}

}  // namespace gzfmt::deflate::inflate_bits

namespace gzfmt::deflate {

// The next compressed byte: from the taken input a compare, a copy and an increment.
// Once reading has failed the stream is lost, and later bytes are fillers without asking
// the source again (nothing is taken from it then).
inline uint32_t Inflater::NextInputByte() {
  if (in_ != in_end_)
    return *in_++;
  return ReadInputByte();
}

// Makes at least `count` (at most 16) bits available: a word at once while the taken
// input has one, else a byte at a time.
inline void Inflater::NeedBits(uint32_t count) {
  while (bit_count_ < count) {
    if (static_cast<size_t>(in_end_ - in_) >= inflate_bits::kWordBytes) {
      inflate_bits::RefillWord(bit_buffer_, bit_count_, in_);
    } else {
      bit_buffer_ |= BitWord{NextInputByte()} << bit_count_;
      bit_count_ += 8;
    }
  }
}

inline void Inflater::PutBits(const LocalBits& bits) {
  bit_buffer_ = bits.buffer;
  bit_count_ = bits.count;
  in_ = bits.in;
}

// A word refill takes the count to kBitsAfterRefill, more than any field asks for.
inline void Inflater::NeedBits(LocalBits& bits, uint32_t count) {
  if (bits.count >= count)
    return;
  if (static_cast<size_t>(bits.end - bits.in) >= inflate_bits::kWordBytes)
    inflate_bits::RefillWord(bits.buffer, bits.count, bits.in);
  else
    bits = NeedBitsSlowly(bits, count);
}

// The copy's value goes in and comes out, so that its address never leaves the caller.
inline Inflater::LocalBits Inflater::NeedBitsSlowly(LocalBits bits, uint32_t count) {
  PutBits(bits);
  NeedBits(count);
  return TakeBits();
}

// The entry of the next code, input fetched a byte at a time only as far as the code
// needs, as a decoder that reads one bit at a time would. The lookup may use bits above
// the count: they are zeros or the input that follows, so an entry whose code fits in
// the bits at hand is the code's, whatever they are, and one that does not fit asks for
// another byte. The entry's bits are left for the caller to drop.
inline DecodeEntry Inflater::LookUpCode(LocalBits& bits, const DecodeEntry* table,
                                        uint32_t table_bits) {
  for (;;) {
    DecodeEntry entry = table[PeekBits(bits, table_bits)];
    if (entry.IsLink() && bits.count >= table_bits)
      entry = inflate_bits::SubTableEntry(table, entry, bits.buffer);
    if (!entry.IsLink() && entry.CodeBits() <= bits.count)
      return entry;
    NeedBits(bits, bits.count + 1);
  }
}

inline uint32_t Inflater::PeekBits(const LocalBits& bits, uint32_t count) {
  return static_cast<uint32_t>(bits.buffer & inflate_bits::Mask(count));
}

inline void Inflater::DropBits(LocalBits& bits, uint32_t count) {
  bits.buffer >>= count;
  bits.count -= count;
}

inline uint32_t Inflater::PeekBits(uint32_t count) const {
  return static_cast<uint32_t>(bit_buffer_ & inflate_bits::Mask(count));
}

inline void Inflater::DropBits(uint32_t count) {
  bit_buffer_ >>= count;
  bit_count_ -= count;
}

}  // namespace gzfmt::deflate
