#include "tar/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "host/codes.h"
#include "platform/platform.h"
#include "tar/format.h"
#include "tar/tar_header.h"

namespace gzfmt::tar {
namespace {

using host::ListItemRef;

// An entry inside one compressed stream has no packed size of its own; every entry
// reports this value (top bit alone).
constexpr uint64_t kEntryPackedSize = uint64_t{1} << 63;

// The largest position a skip of the stream can take.
constexpr uint64_t kLargestPosition = (uint64_t{1} << 63) - 1;

bool IsLink(uint8_t type_flag) {
  return type_flag == kTypeHardLink || type_flag == kTypeSymbolicLink;
}

bool EndsInTarIgnoringCase(const char* file_name) {
  const char* dot = std::strrchr(file_name, '.');
  if (dot == nullptr)
    return false;
  constexpr std::string_view kTar = ".tar";
  size_t i = 0;
  for (; i < kTar.size(); ++i) {
    const char c = dot[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kTar[i])
      return false;
  }
  return dot[i] == '\0';
}

void CopyText(char (&buffer)[host::kPathCapacity], std::string_view text) {
  const size_t length = std::min(text.size(), sizeof(buffer) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// The ustar prefix and the name field joined with '\', unless the prefix already ends in
// a separator; without the prefix, the name field alone.
void BuildName(const HeaderBlock& header, char (&name)[host::kPathCapacity]) {
  const std::string_view short_name = header.Text(kNameField);
  if (!header.PrefixApplies()) {
    CopyText(name, short_name);
    return;
  }
  const std::string_view prefix = header.Text(kPrefixField);
  size_t length = prefix.size();
  std::memcpy(name, prefix.data(), length);
  if (prefix.back() != '/' && prefix.back() != '\\')
    name[length++] = '\\';
  // At most 155 + 1 + 100 bytes: always fits.
  std::memcpy(name + length, short_name.data(), short_name.size());
  name[length + short_name.size()] = '\0';
}

// Inner '/' become '\'. A '/' that ends the name goes, and marks a directory.
void ConvertSeparators(ListItemRef item) {
  char* name = item.Name();
  for (size_t i = 0; name[i] != '\0'; ++i) {
    if (name[i] != '/')
      continue;
    if (name[i + 1] != '\0') {
      name[i] = '\\';
    } else {
      name[i] = '\0';
      item.SetAttributes(ListItemRef::kDirectoryAttribute);
    }
  }
}

}  // namespace

void TarReader::BeginWalk() {
  ++walk_number_;
  stream_.ResetStream();
  next_header_ = 0;
  link_target_[0] = '\0';
  walk_result_ = host::kListItem;
}

void TarReader::EndWalk() {
  stream_.DrainStream();
  walk_result_ = host::kListEnd;
}

int32_t TarReader::TarOpen(const char* path, std::span<const uint8_t> block) {
  const bool strict = !EndsInTarIgnoringCase(host_.PointToFileName(path));
  if (!CheckTarHeader(block, strict))
    return 0;
  BeginWalk();
  return 1;
}

int32_t TarReader::TarClose(host::ArcInfoRef info) {
  info.SetFormatName("TAR");
  EndWalk();
  return 0;
}

int32_t TarReader::ReadTarEntry(ListItemRef item) {
  if (walk_result_ != host::kListItem)
    return walk_result_;

  // A long-name entry names the entry behind it. In a chain of them the first one's name
  // is the one that counts; the later ones are read and dropped.
  char long_name[host::kPathCapacity] = {};
  bool has_long_name = false;
  int32_t result = host::kListItem;
  for (uint32_t chain = 0;; ++chain) {
    const HeaderOutcome outcome = ReadHeader(item);
    result = outcome.result;
    if (result != host::kListItem || !outcome.names_next_entry)
      break;
    if (chain == kLongNameChainLimit) {
      result = host::kListBadData;
      break;
    }
    char dropped[host::kPathCapacity];
    result = ReadLongName(item.UnpackedSize(), has_long_name ? dropped : long_name);
    if (result != host::kListItem)
      break;
    has_long_name = true;
  }

  if (result != host::kListItem) {
    walk_result_ = result;
    return result;
  }
  if (has_long_name)
    item.SetName(long_name);
  // Only the name that is finally listed decides whether a trailing '/' marks a
  // directory: the short name of an entry behind a long name does not.
  ConvertSeparators(item);
  item.SetPackedSize(kEntryPackedSize);
  return result;
}

TarReader::HeaderOutcome TarReader::ReadHeader(ListItemRef item) {
  link_target_[0] = '\0';

  const int64_t reached = stream_.SkipStreamTo(next_header_);
  if (reached == -1)
    return {host::kListReadError, false};
  if (reached < 0)
    return {host::kListEnd, false};
  next_header_ = static_cast<uint64_t>(reached);
  const uint64_t header_position = next_header_;

  std::array<uint8_t, kBlockSize> block{};
  bool error = false;
  const uint32_t delivered = stream_.ReadStream(block.data(), kBlockSize, &error);
  if (error)
    return {host::kListReadError, false};
  if (delivered == 0)
    return {host::kListEnd, false};

  // The end test comes before any check of the block, so a final block cut short by the
  // end of the stream still ends the walk when what arrived of it marks the end (the bytes
  // that did not arrive stay zero). Any other short block is no header, even if it sums
  // right.
  const HeaderBlock header(block);
  if (header.Byte(kNameField.offset) == 0 && !header.PrefixApplies())
    return {host::kListEnd, false};
  if (delivered < kBlockSize)
    return {host::kListBadData, false};
  if (!CheckTarHeader(block, /*strict=*/false))
    return {host::kListBadData, false};

  type_flag_ = header.TypeFlag();
  const bool directory =
      (header.Number(kModeField) & kModeDirectory) != 0 || type_flag_ == kTypeDirectory;
  item.SetAttributes(directory ? ListItemRef::kDirectoryAttribute : 0);

  char name[host::kPathCapacity];
  BuildName(header, name);
  item.SetName(name);

  SetEntryTime(item, header.Number(kMtimeField));

  const uint64_t size = header.Number(kSizeField);
  item.SetUnpackedSize(size);
  // A link stores no data, whatever its size field says.
  uint64_t data_length = size;
  if (IsLink(type_flag_)) {
    data_length = 0;
    CopyText(link_target_, header.Text(kLinkNameField));
  }

  // Stream positions are signed 64-bit numbers: a size that would carry the next header
  // past them (or wrap the sum past 2^64) is no header.
  if (data_length > kLargestPosition - header_position - 2 * kBlockSize)
    return {host::kListBadData, false};
  const uint64_t data_end = header_position + kBlockSize + data_length;
  const uint64_t next = (data_end + (kBlockSize - 1)) & ~uint64_t{kBlockSize - 1};
  next_header_ = next;

  return {host::kListItem, std::strcmp(name, kLongNameEntry) == 0};
}

int32_t TarReader::ReadLongName(uint64_t size, char (&name)[host::kPathCapacity]) {
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(size, sizeof(name) - 1));
  bool error = false;
  const uint32_t delivered = stream_.ReadStream(name, count, &error);
  if (error)
    return host::kListReadError;
  name[std::min(delivered, count)] = '\0';
  return host::kListItem;
}

// The host converts the UTC seconds into a local DOS date-time; the time listed is that,
// back in UTC, so it has the two-second steps of a DOS time. A value outside the DOS
// range lists as 0.
void TarReader::SetEntryTime(ListItemRef item, uint64_t unix_seconds) const {
  const uint32_t packed = host_.UnixTimeToDosTime(static_cast<uint32_t>(unix_seconds));
  platform::FileTime local = 0;
  platform::FileTime utc = 0;
  if (!platform::DosDateTimeToFileTime(packed, &local) ||
      !platform::LocalFileTimeToFileTime(local, &utc)) {
    utc = 0;
  }
  item.SetTime(utc);
}

}  // namespace gzfmt::tar
