/*
 * Turns tar entry results into the host's list codes, lets a damaged gzip header override a read
 * error, and shows failing codes as host errors.
 */
#include "plugin/list_result.h"

#include "host/codes.h"

namespace gzfmt::plugin {

int32_t ListResultOf(tar::EntryResult result) {
  switch (result) {
    case tar::EntryResult::kEntry:
      return host::kListItem;
    case tar::EntryResult::kEnd:
      return host::kListEnd;
    case tar::EntryResult::kBadHeader:
      return host::kListBadData;
    case tar::EntryResult::kReadError:
      break;
  }
  // Also reached by a value outside the enumerators, so an unknown result counts as a failure.
  return host::kListReadError;
}

int32_t CompressedTarListResult(tar::EntryResult result, const gzip::DecodedStream& stream) {
  const int32_t listed = ListResultOf(result);
  // Only a read error is reclassified: an entry or the end stands even when the stream reports a
  // damaged header.
  if (listed == host::kListReadError && stream.HeaderDamaged())
    return host::kListBadData;
  return listed;
}

bool EndedOnDamagedHeader(int32_t list_result, const gzip::DecodedStream& stream) {
  return list_result == host::kListBadData && stream.HeaderDamaged();
}

void ReportFailedListing(const host::Host& host, int32_t list_result, const void* request) {
  if (list_result == host::kListBadData || list_result == host::kListBadDataToo)
    host.ShowError(host::ErrorCode::kBadData);
  else if (list_result == host::kListReadError)
    host.ShowError(host::ErrorCode::kReadError, request);
}

}  // namespace gzfmt::plugin
