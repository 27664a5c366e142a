// TarStream: the decoded bytes of a compressed tar as the tar layer reads them. Positions
// count the bytes consumed since the last ResetStream.
#pragma once

#include <cstdint>

namespace gzfmt::tar {

class TarStream {
 public:
  // Copies up to len bytes to dst and returns how many; fewer only when the stream has
  // ended or decoding stopped. error, when given, is cleared first and raised only when
  // the call delivers fewer than len because the stream failed; a call that delivers all
  // len bytes has bytes from before any damage and raises nothing. A raised error makes
  // the bytes delivered meaningless to the reader.
  virtual uint32_t ReadStream(void* dst, uint32_t len, bool* error) = 0;

  // Reads and discards up to the position target. Returns target once there; -1 when
  // target lies behind the position (nothing is read) or the stream failed; -2 when the
  // stream ended before target.
  virtual int64_t SkipStreamTo(uint64_t target) = 0;

  // Starts the stream again at position 0.
  virtual bool ResetStream() = 0;

  // Decodes what is left of the stream and releases its buffer.
  virtual void DrainStream() = 0;

 protected:
  ~TarStream() = default;
};

}  // namespace gzfmt::tar
