/*
 * Advances the listing by one item for its side effects, dropping both records and the result.
 */
#include "host/member_header_step.h"

#include <cstdint>

#include "host/records.h"

namespace gzfmt::host {

void MemberHeaderStep::ReadMemberHeader() {
  uint8_t item[ListItemRef::kRecordSize] = {};
  uint8_t info[ArcItemInfoRef::kScratchSize] = {};
  listing_.GetListItem(item, info);
}

}  // namespace gzfmt::host
