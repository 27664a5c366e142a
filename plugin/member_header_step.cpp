/*
 * Reads the pending gzip header through the listing; with none pending, tar mode would fetch a tar
 * entry instead.
 */
#include "plugin/member_header_step.h"

#include <cstdint>

#include "host/records.h"

namespace gzfmt::plugin {

void MemberHeaderStep::ReadMemberHeader() {
  uint8_t item[host::ListItemRef::kRecordSize] = {};
  uint8_t info[host::ArcItemInfoRef::kScratchSize] = {};
  listing_.GetListItem(item, info);
}

}  // namespace gzfmt::plugin
