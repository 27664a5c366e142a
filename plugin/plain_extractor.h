// PlainExtractor: the Extract operation. It opens the archive again from the request's
// path, extracts or tests the single item of a plain gzip file (every concatenated member
// decoded into one output, each member's CRC-32 checked against its own trailer), hands a
// compressed tar to the tar branch, and closes the archive before it returns.
#pragma once

#include <cstdint>

#include "deflate/inflater.h"
#include "gzip/archive_reader.h"
#include "gzip/decoded_stream.h"
#include "gzip/gzip_header.h"
#include "host/host.h"
#include "host/records.h"
#include "plugin/listing.h"
#include "plugin/output_guard.h"
#include "plugin/tar_extractor.h"

namespace gzfmt::plugin {

class PlainExtractor {
 public:
  // tar is reached only in tar mode, and not while the extractor is being built.
  PlainExtractor(const host::Host& host, gzip::ArchiveReader& reader, gzip::GzipHeader& header,
                 Listing& listing, deflate::Inflater& inflater, gzip::DecodedStream& stream,
                 const OutputGuard& guard, TarExtractor& tar)
      : host_(host),
        reader_(reader),
        header_(header),
        listing_(listing),
        inflater_(inflater),
        stream_(stream),
        guard_(guard),
        tar_(tar) {}
  PlainExtractor(const PlainExtractor&) = delete;
  PlainExtractor& operator=(const PlainExtractor&) = delete;

  // 1 when the archive was closed at the end; 0 when it could not be opened or closed.
  // Problems with the item are reported through the host and change nothing here.
  int32_t Extract(const void* options);

 private:
  void ExtractItem(host::ExtractOptionsRef options);
  // Decodes the members from the current archive position, checking each one's CRC-32;
  // a mismatch is reported with output_name.
  void DecodeMembers(const char* output_name);

  const host::Host& host_;
  gzip::ArchiveReader& reader_;
  gzip::GzipHeader& header_;
  Listing& listing_;
  deflate::Inflater& inflater_;
  gzip::DecodedStream& stream_;
  const OutputGuard& guard_;
  TarExtractor& tar_;
};

}  // namespace gzfmt::plugin
