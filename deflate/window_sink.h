// WindowSink: where the decoder's output goes. The decoder hands over its window each
// time it fills and once more when a stream ends. A sink whose destination failed says so
// at a hand-over, so that a block too large to keep is not decoded on to its end.
#pragma once

#include <cstdint>

namespace gzfmt::deflate {

class WindowSink {
 public:
  // Takes the first count bytes of window (count 0 to 32768) and is done with them when
  // it returns; the decoder overwrites them afterwards. Returns true while the sink takes
  // more, false once it takes nothing more: the decoder then ends the block at this
  // hand-over, as it does for a cancel. The answer to the final hand-over of a stream
  // (InflateFinish) changes nothing.
  virtual bool PutWindowBytes(const uint8_t* window, uint32_t count) = 0;

 protected:
  ~WindowSink() = default;
};

}  // namespace gzfmt::deflate
