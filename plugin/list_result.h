// The listing results the host sees, made from the tar layer's entry results, and the
// reports an extraction gives when reading an item failed. One place for both, so that
// listing and extraction say the same about the same damage.
#pragma once

#include <cstdint>

#include "gzip/decoded_stream.h"
#include "host/host.h"
#include "tar/tar_reader.h"

namespace gzfmt::plugin {

// The host's list result (host::ListResult) for a tar entry result.
int32_t ListResultOf(tar::EntryResult result);

// The list result of a tar entry read from a compressed tar's decoded stream: a read error
// that a damaged gzip member header of the stream caused is bad data, as the damaged header
// of a plain gzip file lists.
int32_t CompressedTarListResult(tar::EntryResult result, const gzip::DecodedStream& stream);

// Whether a list result ended a walk on the stream's damaged member header: the bad data
// that the host was told of is that damage.
bool EndedOnDamagedHeader(int32_t list_result, const gzip::DecodedStream& stream);

// Reports a list result that ended the items of an extraction: bad data without a
// name, a read error with the request. An item or the end says nothing.
void ReportFailedListing(const host::Host& host, int32_t list_result, const void* request);

}  // namespace gzfmt::plugin
