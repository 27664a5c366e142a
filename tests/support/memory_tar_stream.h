// MemoryTarStream: a TarStream over bytes in memory, with the skip rules of the decoded
// stream, a point where it fails, and a count of what the reader asked of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tar/tar_stream.h"

namespace gzfmt::testing {

class MemoryTarStream final : public tar::TarStream {
 public:
  explicit MemoryTarStream(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}

  uint32_t ReadStream(void* dst, uint32_t len, bool* error) override {
    ++reads;
    if (error != nullptr)
      *error = false;
    if (position_ + len > fail_at) {
      if (error != nullptr)
        *error = true;
      return 0;
    }
    const uint64_t available = bytes_.size() - std::min<uint64_t>(position_, bytes_.size());
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(len, available));
    if (count > 0)  // an empty stream has no data pointer to copy from
      std::memcpy(dst, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }

  // The decoded stream's rule: read and discard in pieces up to the target.
  tar::SkipResult SkipStreamTo(uint64_t target) override {
    if (static_cast<int64_t>(target) < static_cast<int64_t>(position_))
      return tar::SkipResult::kFailed;
    uint8_t scratch[8192];
    while (position_ < target) {
      bool error = false;
      const auto want = static_cast<uint32_t>(std::min<uint64_t>(target - position_, 8192));
      const uint32_t got = ReadStream(scratch, want, &error);
      if (error)
        return tar::SkipResult::kFailed;
      if (got == 0)
        return tar::SkipResult::kEnded;
    }
    return tar::SkipResult::kReached;
  }

  void ResetStream() override {
    ++resets;
    position_ = 0;
  }

  void DrainStream() override {
    ++drains;
    position_ = bytes_.size();
  }

  uint64_t Position() const { return position_; }

  // A read that would reach past this position fails with the error indication raised.
  uint64_t fail_at = std::numeric_limits<uint64_t>::max();
  int reads = 0;
  int resets = 0;
  int drains = 0;

 private:
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
};

}  // namespace gzfmt::testing
