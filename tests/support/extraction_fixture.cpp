/*
 * Prepares a context against the fake host once per test, then takes an archive through listing
 * and extraction on request.
 */
#include "tests/support/extraction_fixture.h"

namespace gzfmt::testing {

ExtractionFixture::ExtractionFixture(const std::filesystem::path& destination)
    : dest_(MadeDirectory(root_.Path() / destination)),
      inputs_(MadeDirectory(root_.Path() / "in")),
      in_destination_(dest_) {
  context_->listing.Prepare(fake_.Table(), format_info_);
}

std::string ExtractionFixture::WriteArchive(const std::vector<uint8_t>& bytes,
                                            const std::filesystem::path& where) const {
  const std::string path = (inputs_ / where).string();
  WriteFile(path, bytes);
  return path;
}

int32_t ExtractionFixture::ExtractFile(const std::string& path, ExtractFlags flags) {
  const std::vector<uint8_t> head = ReadFile(path);
  EXPECT_EQ(context_->listing.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size())),
            1);
  uint8_t arc_info[64] = {};
  context_->listing.Close(arc_info);
  // Only these two logs are cleared; the fake's running counts, such as polls and received_bytes,
  // go on from the listing.
  fake_.calls.clear();
  fake_.received.clear();
  // The temporary record lives until Extract has returned.
  return context_->extractor.Extract(ExtractRequest(path, flags).data());
}

}  // namespace gzfmt::testing
