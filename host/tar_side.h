// The tar side of the plug-in as the host layer sees it: the decoded stream presented to
// the tar reader, and the tar reader presented to the listing. Only host/ knows both
// layers; tar/ reads through its TarStream interface and gzip/ knows nothing of tar.
#pragma once

#include <cstdint>

#include "gzip/decoded_stream.h"
#include "host/listing.h"
#include "tar/tar_reader.h"
#include "tar/tar_stream.h"

namespace gzfmt::host {

// The decoded stream as the tar reader's byte source.
class DecodedTarStream final : public tar::TarStream {
 public:
  explicit DecodedTarStream(gzip::DecodedStream& stream) : stream_(stream) {}

  uint32_t ReadStream(void* dst, uint32_t len, bool* error) override {
    return stream_.ReadStream(dst, len, error);
  }
  int64_t SkipStreamTo(uint64_t target) override { return stream_.SkipStreamTo(target); }
  bool ResetStream() override { return stream_.ResetStream(); }
  void DrainStream() override { stream_.DrainStream(); }

 private:
  gzip::DecodedStream& stream_;
};

// A compressed tar's listing: the running CRC starts over with the stream, entries come
// from the tar reader, and the end drains the stream.
class TarListingSide final : public TarListing {
 public:
  TarListingSide(gzip::DecodedStream& stream, tar::TarReader& reader)
      : stream_(stream), reader_(reader) {}

  void BeginTarStream() override;
  int32_t NextTarEntry(ListItemRef item, void* info) override;
  void EndTarStream() override;

 private:
  gzip::DecodedStream& stream_;
  tar::TarReader& reader_;
};

}  // namespace gzfmt::host
