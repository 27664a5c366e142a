#include "fmthost/listing.h"

#include <algorithm>
#include <vector>

#include "fmthost/cancel.h"
#include "fmthost/file_system.h"
#include "fmthost/record_text.h"
#include "fmthost/system_error.h"
#include "host/codes.h"
#include "host/records.h"

namespace fmthost {
namespace {

namespace host = gzfmt::host;

// Sizes of the records the host provides. The item and the information record are
// exactly as large as the plug-in may write, so that a memory checker sees any write
// beyond them; the others leave generous room.
constexpr size_t kFormatInfoSize = 256;
constexpr size_t kItemSize = host::ListItemRef::kRecordSize;
constexpr size_t kItemInfoSize = host::ArcItemInfoRef::kScratchSize;
constexpr size_t kArcInfoSize = 256;

ListedItem ReadItem(const host::ListItemRef& item) {
  ListedItem listed;
  listed.name = std::string(RecordText(item.Name()));
  listed.size = item.UnpackedSize();
  listed.packed_size = item.PackedSize();
  listed.time = item.Time();
  listed.directory = item.IsDirectory();
  return listed;
}

GzipDetails ReadDetails(const std::vector<uint8_t>& record) {
  GzipDetails details;
  details.os_name = std::string(RecordText(record.data(), host::ArcItemInfoRef::kOsNameCapacity));
  details.comment = host::LoadU32(record.data(), host::ArcItemInfoRef::kCommentFlagOffset) != 0;
  details.encrypted = host::LoadU32(record.data(), host::ArcItemInfoRef::kEncryptedFlagOffset) != 0;
  return details;
}

}  // namespace

void PreparePlugin(const Plugin& plugin, const void* services) {
  std::vector<uint8_t> format_info(kFormatInfoSize, 0);
  host::StoreU32(format_info.data(), host::FormatInfoRef::kSizeOffset,
                 static_cast<uint32_t>(format_info.size()));
  plugin.Prepare(services, format_info.data());
}

ListingOutcome ListArchive(const Plugin& plugin, const std::string& path,
                           const ListingObserver& observer) {
  ListingOutcome outcome;
  std::vector<uint8_t> probe;
  if (!ReadFileStart(path, kOpenProbeSize, &probe, &outcome.read_error, &outcome.file_kind)) {
    outcome.status = outcome.file_kind == FileKind::kRegular ? ListingStatus::kCannotRead
                                                             : ListingStatus::kNotRegularFile;
    return outcome;
  }
  // Each call into the plug-in starts with no system error, so that the reason shown
  // with a report is the plug-in's (system_error.h).
  ClearSystemError();
  if (plugin.Open(path.c_str(), probe.data(), static_cast<int32_t>(probe.size())) != 1) {
    outcome.status = ListingStatus::kNotRecognised;
    return outcome;
  }
  if (observer.recognised)
    observer.recognised();

  std::vector<uint8_t> item(kItemSize);
  std::vector<uint8_t> info(kItemInfoSize, 0);
  for (;;) {
    if (Cancelled()) {
      outcome.status = ListingStatus::kCancelled;
      break;
    }
    std::fill(item.begin(), item.end(), uint8_t{0});
    ClearSystemError();
    const int32_t result = plugin.GetListItem(item.data(), info.data());
    if (result == host::kListItem) {
      const ListedItem listed = ReadItem(host::ListItemRef(item.data()));
      ++outcome.items;
      outcome.total_size += listed.size;
      if (observer.item)
        observer.item(listed);
      continue;
    }
    if (result == host::kListBadData || result == host::kListBadDataToo)
      outcome.status = ListingStatus::kBadData;
    else if (result == host::kListReadError)
      outcome.status = ListingStatus::kReadError;
    break;
  }
  // The decoder polls for a cancel while it works, so a list can end early without the
  // loop above seeing it.
  if (outcome.status == ListingStatus::kListed && Cancelled())
    outcome.status = ListingStatus::kCancelled;

  std::vector<uint8_t> arc_info(kArcInfoSize, 0);
  ClearSystemError();
  plugin.Close(arc_info.data());
  outcome.format = std::string(RecordText(arc_info.data(), arc_info.size()));
  // The plug-in writes the information record for the item of a plain gzip file only.
  if (outcome.format == "GZIP" && outcome.items > 0) {
    outcome.details = ReadDetails(info);
    outcome.has_details = true;
  }
  return outcome;
}

}  // namespace fmthost
