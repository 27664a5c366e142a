// PlainExtractor: the plain branch of Extract. It extracts or tests the single item of a
// plain gzip file: every concatenated member decoded into one output, each member's CRC-32
// and size checked against its own trailer.
#pragma once

#include <cstdint>

#include "deflate/inflater.h"
#include "gzip/decoded_stream.h"
#include "gzip/gzip_header.h"
#include "host/host.h"
#include "host/records.h"
#include "plugin/listing.h"
#include "plugin/output_guard.h"

namespace gzfmt::plugin {

class PlainExtractor {
 public:
  PlainExtractor(const host::Host& host, const gzip::ArchiveReader& reader,
                 gzip::GzipHeader& header, Listing& listing, deflate::Inflater& inflater,
                 gzip::DecodedStream& stream, const OutputGuard& guard)
      : host_(host),
        reader_(reader),
        header_(header),
        listing_(listing),
        inflater_(inflater),
        stream_(stream),
        guard_(guard) {}
  PlainExtractor(const PlainExtractor&) = delete;
  PlainExtractor& operator=(const PlainExtractor&) = delete;

  // Extracts or tests the item, with the archive open at its start. Problems with the
  // item are reported through the host.
  void ExtractItem(host::ExtractOptionsRef options);

 private:
  // Decodes the members from the current archive position, checking each one's CRC-32
  // and ISIZE; a mismatch is reported with output_name. False when a later member's
  // header was damaged (reported as bad data): the members behind it are missing.
  bool DecodeMembers(const char* output_name);

  const host::Host& host_;
  const gzip::ArchiveReader& reader_;  // the archive's permission bits go to the output
  gzip::GzipHeader& header_;
  Listing& listing_;
  deflate::Inflater& inflater_;
  gzip::DecodedStream& stream_;
  const OutputGuard& guard_;
};

}  // namespace gzfmt::plugin
