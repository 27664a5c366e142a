/*
 * Fills a zeroed record with the archive path and the two flags as 0 or 1, at the offsets
 * ExtractOptionsRef gives, so that the fields not set here read as zero.
 */
#include "tests/support/extract_request.h"

#include "host/records.h"

namespace gzfmt::testing {

std::vector<uint8_t> ExtractRequest(const std::string& archive_path, ExtractFlags flags) {
  using host::ExtractOptionsRef;
  std::vector<uint8_t> record(ExtractOptionsRef::kRecordSize, 0);
  host::StoreString(record.data(), ExtractOptionsRef::kArchivePathOffset, host::kPathCapacity,
                    archive_path.c_str());
  host::StoreU32(record.data(), ExtractOptionsRef::kKeepPathsOffset, flags.keep_paths ? 1 : 0);
  host::StoreU32(record.data(), ExtractOptionsRef::kTestFlagOffset, flags.testing ? 1 : 0);
  return record;
}

}  // namespace gzfmt::testing
