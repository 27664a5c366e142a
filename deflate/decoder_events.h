// DecoderEvents: what the decoder reports while it works. It never calls a host itself:
// whoever runs it decides what a cancel poll asks and where a failure is shown (gzip/
// connects both to the host; a decoder on its own input may only record them).
#pragma once

namespace gzfmt::deflate {

class DecoderEvents {
 public:
  // Asked after every full window handed over: true when decoding is to stop there, as
  // when the user cancelled. The block then ends at once with result 0.
  virtual bool CancelRequested() = 0;
  // The first read of compressed input that failed. The decoder goes on with filler
  // bytes, asks the input nothing more and reports no later failure of it.
  virtual void InputFailed() = 0;
  // A decode table could not be allocated: the block fails with BlockResult::kOutOfMemory.
  virtual void OutOfMemory() = 0;

 protected:
  ~DecoderEvents() = default;
};

}  // namespace gzfmt::deflate
