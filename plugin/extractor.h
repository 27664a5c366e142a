// Extractor: the Extract operation. It opens the archive again from the request's path,
// runs the tar branch for a compressed tar and the plain branch for anything else, and
// closes the archive before it returns.
#pragma once

#include <cstdint>

#include "deflate/inflater.h"
#include "gzip/archive_reader.h"
#include "plugin/listing.h"
#include "plugin/plain_extractor.h"
#include "plugin/tar_extractor.h"

namespace gzfmt::plugin {

class Extractor {
 public:
  Extractor(gzip::ArchiveReader& reader, const Listing& listing, deflate::Inflater& inflater,
            PlainExtractor& plain, TarExtractor& tar)
      : reader_(reader), listing_(listing), inflater_(inflater), plain_(plain), tar_(tar) {}
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // 1 when the archive was closed at the end; 0 when it could not be opened or closed.
  // Problems with the items are reported through the host and change nothing here.
  int32_t Extract(const void* options);

 private:
  gzip::ArchiveReader& reader_;
  const Listing& listing_;
  deflate::Inflater& inflater_;
  PlainExtractor& plain_;
  TarExtractor& tar_;
};

}  // namespace gzfmt::plugin
