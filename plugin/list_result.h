// The listing results the host sees, made from the tar layer's entry results, and the
// reports an extraction gives when reading an item failed. One place for both, so that
// listing and extraction say the same about the same damage.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "tar/tar_reader.h"

namespace gzfmt::plugin {

// The host's list result (host::ListResult) for a tar entry result.
int32_t ListResultOf(tar::EntryResult result);

// Reports a list result that ended the items of an extraction: bad data without a
// name, a read error with the request. An item or the end says nothing.
void ReportFailedListing(const host::Host& host, int32_t list_result, const void* request);

}  // namespace gzfmt::plugin
