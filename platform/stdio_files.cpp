// The parts of OutputFile and InputFile that are plain buffered stdio, the same on every
// system; opening, the device test and the time are in each system's file.
#include <cstdio>
#include <new>

#include "platform/platform.h"

namespace gzfmt::platform {

// glibc ignores a size given without a buffer, so the buffer is a real one. setvbuf must
// come before the first write; it is called right after the open.
void OutputFile::UseLargeBuffer() {
  buffer_.reset(new (std::nothrow) char[kBufferSize]);
  if (buffer_ != nullptr && std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferSize) != 0)
    buffer_.reset();
}

// Nothing to move is answered here: stdio may not be handed the null pointer that an
// empty buffer can have.
size_t OutputFile::Write(const void* data, size_t count) {
  return stream_ == nullptr || count == 0 ? 0 : std::fwrite(data, 1, count, stream_);
}

bool OutputFile::Flush() {
  return stream_ != nullptr && std::fflush(stream_) == 0;
}

bool OutputFile::Close() {
  if (stream_ == nullptr)
    return false;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  const bool written = std::ferror(stream) == 0;
  const bool closed = std::fclose(stream) == 0;
  buffer_.reset();
  return closed && written;
}

size_t InputFile::Read(void* buffer, size_t count) {
  return stream_ == nullptr || count == 0 ? 0 : std::fread(buffer, 1, count, stream_);
}

bool InputFile::Close() {
  if (stream_ == nullptr)
    return false;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  return std::fclose(stream) == 0;
}

}  // namespace gzfmt::platform
