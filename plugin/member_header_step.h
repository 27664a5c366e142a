// MemberHeaderStep: the decoded stream's way to have the gzip member header read. It runs
// the listing's own header step, GetListItem with zeroed scratch records, so that a
// stream start reads the header exactly as a listing does; the records are dropped.
#pragma once

#include "gzip/member_header_reader.h"
#include "plugin/listing.h"

namespace gzfmt::plugin {

class MemberHeaderStep final : public gzip::MemberHeaderReader {
 public:
  explicit MemberHeaderStep(Listing& listing) : listing_(listing) {}
  MemberHeaderStep(const MemberHeaderStep&) = delete;
  MemberHeaderStep& operator=(const MemberHeaderStep&) = delete;

  void ReadMemberHeader() override;

 private:
  Listing& listing_;
};

}  // namespace gzfmt::plugin
