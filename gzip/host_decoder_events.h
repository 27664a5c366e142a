// HostDecoderEvents: the decoder's events as the host sees them: the cancel poll asks
// IsCancelled, a failed input is ShowError 13 and a failed table allocation ShowError 5.
#pragma once

#include "deflate/decoder_events.h"
#include "host/codes.h"
#include "host/host.h"

namespace gzfmt::gzip {

class HostDecoderEvents final : public deflate::DecoderEvents {
 public:
  explicit HostDecoderEvents(const host::Host& host) : host_(host) {}
  HostDecoderEvents(const HostDecoderEvents&) = delete;
  HostDecoderEvents& operator=(const HostDecoderEvents&) = delete;

  bool CancelRequested() override { return host_.IsCancelled(); }
  void InputFailed() override { host_.ShowError(host::ErrorCode::kInputFailed); }
  void OutOfMemory() override { host_.ShowError(host::ErrorCode::kOutOfMemory); }

 private:
  const host::Host& host_;
};

}  // namespace gzfmt::gzip
