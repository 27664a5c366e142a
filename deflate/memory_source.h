// MemorySource: a byte source over a buffer in memory, which it does not own. Every byte
// of the buffer is buffered at once; when they are used up the input has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "deflate/byte_source.h"

namespace gzfmt::deflate {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  std::span<const uint8_t> Buffered() override { return bytes_.subspan(position_); }
  void Consume(uint32_t count) override { position_ += count; }
  int ReadByte() override { return position_ < bytes_.size() ? bytes_[position_++] : -1; }
  void PutBack(uint32_t count) override { position_ = position_ >= count ? position_ - count : 0; }

  // Bytes taken so far.
  size_t Position() const { return position_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace gzfmt::deflate
