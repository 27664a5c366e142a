#include "plugin/plain_extractor.h"

#include <cstring>

#include "gzip/format.h"
#include "plugin/item_output.h"
#include "plugin/item_time.h"
#include "plugin/list_result.h"
#include "plugin/output_names.h"

namespace gzfmt::plugin {
namespace {

// The name a plain file's data goes out under: the stored name without the separators
// that end it, or the default item name when nothing else is left. A stored name that
// ends in '/' lists as a directory, but a plain file holds data and nothing else, so it
// always becomes a file, and its data is decoded and checked like any other.
void PlainFileName(const char* stored, const char* default_name,
                   char (&name)[host::kPathCapacity]) {
  size_t length = std::strlen(stored);
  while (length > 0 && IsPathSeparator(stored[length - 1]))
    --length;
  if (length == 0) {
    host::StoreString(name, 0, sizeof(name), default_name);
    return;
  }
  std::memcpy(name, stored, length);
  name[length] = '\0';
}

}  // namespace

void PlainExtractor::ExtractItem(host::ExtractOptionsRef options) {
  stream_.BeginPlainStream();
  // The header pends after opening, so this reads the first member's header and
  // describes the item as a listing does.
  uint8_t item_record[host::ListItemRef::kRecordSize] = {};
  uint8_t info_record[host::ArcItemInfoRef::kScratchSize] = {};
  const host::ListItemRef item(item_record);
  const int32_t listed = listing_.GetListItem(item_record, info_record);
  bool go_ahead = listed == host::kListItem;
  ReportFailedListing(host_, listed, options.Record());
  // The host is asked and the method is tested whatever the header gave: the method
  // byte is defined even after a header that ran out.
  if (!host_.IsItemSelected(options.Record(), item_record))
    go_ahead = false;
  if (header_.Fields().method != gzip::kMethodDeflate) {
    host_.ShowError(host::ErrorCode::kUnknownMethod, item_record);
    go_ahead = false;
  }
  if (!go_ahead)
    return;

  const bool testing = options.Testing();
  char file_name[host::kPathCapacity];
  PlainFileName(item.Name(), listing_.DefaultName(), file_name);
  const char* chosen_name = options.KeepPaths() ? file_name : host_.PointToFileName(file_name);
  // A plain file's output is a file whatever its stored name said, so a link at its own
  // name is replaced, not refused. A partial output is removed after a failed input as
  // much as after a cancel; a CRC mismatch keeps it.
  ItemOutput output(host_, guard_,
                    {.cancel_answer_cancels_operation = false, .remove_after_failed_input = true});
  if (!output.ChooseName(chosen_name, item.Name(), testing, header_.NameFits()))
    return;
  const uint32_t dos_time = ItemDosDateTime(item.Time());

  if (testing) {
    stream_.SetOutput(nullptr);
  } else {
    if (!output.PrepareWay(item.UnpackedSizeLow(), dos_time, /*ask_overwrite=*/true,
                           /*makes_directory=*/false) ||
        !output.Open()) {
      return;
    }
    stream_.SetOutput(&output.File());
  }

  const bool whole = DecodeMembers(output.Name());
  stream_.SetOutput(nullptr);
  if (testing)
    return;
  // The output takes the archive's own permission bits, umask or not, as gzip -d gives
  // them (Linux; never set-user-ID, set-group-ID or sticky).
  platform::PermissionBits archive_bits = 0;
  if (reader_.Permissions(&archive_bits))
    output.File().SetPermissions(archive_bits);
  output.Finish(dos_time, inflater_.InputFailed() || !whole);
}

bool PlainExtractor::DecodeMembers(const char* output_name) {
  while (!host_.IsCancelled() && !inflater_.InputFailed()) {
    const deflate::BlockResult decoded = inflater_.InflateMember(stream_);
    stream_.FlushChunk();
    // A member the user stopped is not damaged: it is not checked against its trailer.
    if (host_.IsCancelled())
      return true;

    // The decoder left the archive at the trailer. A member whose decoding failed is
    // damaged whatever the bytes where it stopped happen to hold.
    const bool damaged = decoded != deflate::BlockResult::kOk || inflater_.InputFailed();
    const gzip::DecodedStream::MemberEnd end = stream_.EndMember(!damaged);
    // Reported before looking further, so that a mismatch in the last member shows too.
    // Failed input had its report from the decoder, and the mismatch it leaves would
    // only say the same again.
    if (!end.matched && !inflater_.InputFailed())
      host_.ShowError(host::ErrorCode::kCrcMismatch, output_name);
    if (!end.another)
      return true;
    // Every member goes into the one output under the first member's name. A later
    // member's damaged header is damaged data, as the first member's is; nothing behind
    // it is decoded, so the output lacks the rest of the file.
    if (!stream_.BeginNextMember()) {
      host_.ShowError(host::ErrorCode::kBadData);
      return false;
    }
  }
  return true;
}

}  // namespace gzfmt::plugin
