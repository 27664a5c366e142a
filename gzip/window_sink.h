// WindowSink: where the decoder's output goes. The decoder hands over its window each
// time it fills and once more when a stream ends.
#pragma once

#include <cstdint>

namespace gzfmt::gzip {

class WindowSink {
 public:
  // Takes the first count bytes of window (count 0 to 32768) and is done with them when
  // it returns; the decoder overwrites them afterwards.
  virtual void PutWindowBytes(const uint8_t* window, uint32_t count) = 0;

 protected:
  ~WindowSink() = default;
};

}  // namespace gzfmt::gzip
