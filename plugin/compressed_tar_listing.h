// CompressedTarListing: the listing's tar side. A listing of a compressed tar is one
// walk of its decoded stream: Open starts it (the running CRC starts over and the gzip
// header is read), every later GetListItem reads one tar entry, and Close drains the
// rest, so that the archive stands at the trailer.
#pragma once

#include <cstdint>

#include "gzip/decoded_stream.h"
#include "host/records.h"
#include "plugin/listing.h"
#include "tar/tar_reader.h"

namespace gzfmt::plugin {

class CompressedTarListing final : public TarListing {
 public:
  CompressedTarListing(gzip::DecodedStream& stream, tar::TarReader& reader)
      : stream_(stream), reader_(reader) {}
  CompressedTarListing(const CompressedTarListing&) = delete;
  CompressedTarListing& operator=(const CompressedTarListing&) = delete;

  void BeginTarStream() override;
  int32_t NextTarEntry(host::ListItemRef item, void* info) override;
  void EndTarStream() override;

 private:
  gzip::DecodedStream& stream_;
  tar::TarReader& reader_;
};

}  // namespace gzfmt::plugin
