// DecodedTarStream: the decoded stream of a compressed tar, as the tar layer reads it.
// The tar layer sees only TarStream, so that its tests can serve bytes from memory.
#pragma once

#include <cstdint>

#include "gzip/decoded_stream.h"
#include "tar/tar_stream.h"

namespace gzfmt::plugin {

class DecodedTarStream final : public tar::TarStream {
 public:
  explicit DecodedTarStream(gzip::DecodedStream& stream) : stream_(stream) {}
  DecodedTarStream(const DecodedTarStream&) = delete;
  DecodedTarStream& operator=(const DecodedTarStream&) = delete;

  uint32_t ReadStream(void* dst, uint32_t len, bool* error) override {
    return stream_.ReadStream(dst, len, error);
  }
  tar::SkipResult SkipStreamTo(uint64_t target) override {
    switch (stream_.SkipStreamTo(target)) {
      case gzip::DecodedStream::SkipResult::kReached:
        return tar::SkipResult::kReached;
      case gzip::DecodedStream::SkipResult::kFailed:
        return tar::SkipResult::kFailed;
      case gzip::DecodedStream::SkipResult::kEnded:
        break;
    }
    return tar::SkipResult::kEnded;
  }
  void ResetStream() override { stream_.ResetStream(); }
  void DrainStream() override { stream_.DrainStream(); }

 private:
  gzip::DecodedStream& stream_;
};

}  // namespace gzfmt::plugin
