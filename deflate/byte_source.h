// ByteSource: where the decoder's compressed bytes come from. The archive reader is one
// (its read cache is what it has buffered); MemorySource, a buffer in memory, is another.
//
// The decoder takes most of its input straight from what the source has buffered: it
// asks for the buffered bytes once, reads them through a pointer and says how many it
// used before it lets anyone else near the source (a hand-over, the end of a block) and
// before it asks for more. So it makes a few calls per block and per window, none per
// byte, and the source sees the same reads, in the same order, as if every byte had
// been taken one call at a time.
#pragma once

#include <cstdint>
#include <span>

namespace gzfmt::deflate {

class ByteSource {
 public:
  // The next bytes of the input that can be taken without a read, possibly none. They
  // stay valid, and stay the next bytes, until the next call of any member of the source.
  virtual std::span<const uint8_t> Buffered() = 0;
  // Takes the first count bytes of Buffered() (count at most their number).
  virtual void Consume(uint32_t count) = 0;
  // Takes the next byte, reading more input when nothing is buffered: 0 to 255, or -1
  // when the input has ended or cannot be read.
  virtual int ReadByte() = 0;
  // Moves the input back by count bytes, so that they are the next ones again; a move
  // that would pass the start of the input stops there.
  virtual void PutBack(uint32_t count) = 0;

 protected:
  ~ByteSource() = default;
};

}  // namespace gzfmt::deflate
