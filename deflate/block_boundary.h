// BlockBoundary: a decoder's state between two blocks of a stream, from which another
// decoder can go on (Inflater::SaveBoundary and ResumeAt). It holds all a block needs
// from before it: where it starts in the input, to the bit, and the 32 KiB of output
// that its matches may reach back into. It refers to nothing, so it can be kept, copied
// or handed to a decoder on another thread.
//
// Whatever the decoder had read ahead is not part of it: the input offset counts the
// bytes the stream has used (the last one perhaps in part), so a decoder with another
// bit-buffer width saves the same boundary.
#pragma once

#include <array>
#include <cstdint>

#include "deflate/format.h"

namespace gzfmt::deflate {

struct BlockBoundary {
  // The first input byte of which the stream has used no bit, counted from where the
  // stream starts (where ResetBitState found the source). The next block begins
  // bit_count bits before it: `bits` holds the unused high bits of the byte before it,
  // lowest first (bit_count 0 to 7; with 0, the block begins at a byte boundary).
  uint64_t input_offset = 0;
  uint32_t bits = 0;
  uint32_t bit_count = 0;
  // Bytes decoded before the boundary.
  uint64_t output_offset = 0;
  // The last 32 KiB decoded before the boundary, the oldest first; zeros in front of the
  // stream's first byte while fewer than 32 KiB were decoded.
  std::array<uint8_t, kMaxDistance> history{};
};

}  // namespace gzfmt::deflate
