// The parts of OutputFile and InputFile that are plain buffered stdio, the same on every
// system; opening, the device test and the time are in each system's file.
#include <cstdio>

#include "platform/platform.h"

namespace gzfmt::platform {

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
  return std::fclose(stream) == 0 && written;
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
