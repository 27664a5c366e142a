// MemberHeaderReader: how the decoded stream has the gzip member header read when a
// stream starts. The header step belongs to the listing, above gzip/, so the stream
// reaches it through this interface instead of an include.
#pragma once

namespace gzfmt::gzip {

class MemberHeaderReader {
 public:
  // Reads the member header that the archive has marked as pending and leaves the
  // archive at the first byte of the DEFLATE data. Failures are not reported: a header
  // that cannot be read shows as damaged data when the stream is decoded.
  virtual void ReadMemberHeader() = 0;

 protected:
  ~MemberHeaderReader() = default;
};

}  // namespace gzfmt::gzip
