// TarStream: the decoded bytes of a compressed tar as the tar layer reads them. Positions
// count the bytes consumed since the last ResetStream.
#pragma once

#include <cstdint>

namespace gzfmt::tar {

// Where SkipStreamTo stopped.
enum class SkipResult {
  kReached,  // at the target
  kFailed,   // the target lies behind the position (nothing read), or the stream failed
  kEnded,    // the stream ended before the target
};

class TarStream {
 public:
  // Copies up to len bytes to dst and returns how many; fewer only when the stream has
  // ended or decoding stopped. error, when given, is cleared first and raised only when
  // the call delivers fewer than len because the stream failed; a call that delivers all
  // len bytes has bytes from before any damage and raises nothing. A raised error makes
  // the bytes delivered meaningless to the reader.
  virtual uint32_t ReadStream(void* dst, uint32_t len, bool* error) = 0;

  // Reads and discards up to the position target.
  virtual SkipResult SkipStreamTo(uint64_t target) = 0;

  // Starts the stream again at position 0.
  virtual void ResetStream() = 0;

  // Decodes what is left of the stream and releases its buffer.
  virtual void DrainStream() = 0;

 protected:
  ~TarStream() = default;
};

}  // namespace gzfmt::tar
