#include "plugin/plain_extractor.h"

#include <cstring>

#include "gzip/format.h"
#include "platform/platform.h"
#include "plugin/item_time.h"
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

int32_t PlainExtractor::Extract(const void* options_record) {
  const host::ExtractOptionsRef options(options_record);
  inflater_.ClearInputFailed();
  if (!reader_.OpenArchive(options.ArchivePath()))
    return 0;
  if (listing_.TarMode()) {
    tar_.ExtractTar(options);
  } else {
    stream_.BeginPlainStream();
    ExtractItem(options);
  }
  return reader_.CloseArchive() ? 1 : 0;
}

void PlainExtractor::ExtractItem(host::ExtractOptionsRef options) {
  // The header pends after opening, so this reads the first member's header and
  // describes the item as a listing does.
  uint8_t item_record[host::ListItemRef::kRecordSize] = {};
  uint8_t info_record[host::ArcItemInfoRef::kScratchSize] = {};
  const host::ListItemRef item(item_record);
  const int32_t listed = listing_.GetListItem(item_record, info_record);
  bool go_ahead = listed == host::kListItem;
  if (listed == host::kListBadData || listed == host::kListBadDataToo) {
    host_.ShowError(host::ErrorCode::kBadData);
  } else if (listed == host::kListReadError) {
    host_.ShowError(host::ErrorCode::kReadError, options.Record());
  }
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
  // Only a name that is written needs to be safe; testing writes nothing. A stored name
  // too long for the item was cut, and the file it names is not the one stored: refused.
  const char* output_name = testing              ? chosen_name
                            : header_.NameFits() ? SafeOutputName(chosen_name)
                                                 : nullptr;
  if (output_name == nullptr) {
    host_.ShowError(host::ErrorCode::kCannotCreate, item.Name());
    return;
  }
  host_.ShowItemName(testing, output_name);
  const uint32_t dos_time = ItemDosDateTime(item.Time());

  platform::OutputFile output;
  if (testing) {
    stream_.SetOutput(nullptr);
  } else {
    const int32_t answer = host_.AskOverwrite(output_name, item.UnpackedSizeLow(), dos_time);
    if (answer == host::kAnswerCancel || answer == host::kAnswerNo)
      return;
    // The way to the output is checked before the host creates its directories, which it
    // would make wherever a link planted in the destination leads. The output is always a
    // file, so a link at its own name is replaced, not refused.
    if (OutputGuard::ReachesThroughLink(output_name, /*makes_directory=*/false)) {
      host_.ShowError(host::ErrorCode::kCannotCreate, output_name);
      return;
    }
    host_.CreateItemPath(output_name);
    if (!guard_.Open(output_name, output)) {
      host_.ShowError(host::ErrorCode::kCannotCreate, output_name);
      return;
    }
    stream_.SetOutput(&output);
  }

  DecodeMembers(output_name);
  stream_.SetOutput(nullptr);
  if (testing)
    return;

  // The time is set before closing (setting it flushes), so the closed file shows it. A
  // CRC mismatch keeps the output; a cancel or failed input leaves a partial one, which
  // is removed.
  SetOutputTime(output, dos_time);
  if (!output.Close())
    host_.ShowError(host::ErrorCode::kWriteError, output_name);
  if (host_.IsCancelled() || inflater_.InputFailed())
    platform::RemoveFile(output_name);
}

void PlainExtractor::DecodeMembers(const char* output_name) {
  while (!host_.IsCancelled() && !inflater_.InputFailed()) {
    stream_.SetRunningCrc(gzip::DecodedStream::kCrcStart);
    const int decoded = inflater_.InflateMember(stream_);
    stream_.FlushChunk();
    // A member the user stopped is not damaged: it is not checked against its trailer.
    if (host_.IsCancelled())
      return;

    // The decoder left the archive at the trailer: CRC-32, then ISIZE, which nothing
    // compares (the size may wrap, and the CRC covers the data).
    uint8_t stored_crc[gzip::kTrailerCrcSize] = {};
    const int32_t got = reader_.ReadArchive(stored_crc, sizeof(stored_crc));
    reader_.SeekArchive(platform::SeekOrigin::kCurrent, gzip::kTrailerSizeFieldSize);
    // Another member follows only behind a readable header with the gzip magic; other
    // trailing bytes end the file without a word.
    const bool another = header_.ReadFixedHeader() && header_.Fields().HasMagic();
    // A member whose decoding failed is damaged whatever the four bytes where it stopped
    // happen to hold.
    const bool damaged = decoded != deflate::kBlockOk || inflater_.InputFailed();
    if (damaged || got < static_cast<int32_t>(sizeof(stored_crc)) ||
        ~host::LoadU32(stored_crc, 0) != stream_.RunningCrc()) {
      host_.ShowError(host::ErrorCode::kCrcMismatch, output_name);
    }
    if (!another)
      return;
    // Every member goes into the one output under the first member's name.
    gzip::MemberRecord ignored;
    header_.ReadOptionalFields(&ignored);
  }
}

}  // namespace gzfmt::plugin
