#include "tar/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "host/codes.h"
#include "host/text.h"
#include "platform/archive_name_text.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "tar/format.h"
#include "tar/tar_header.h"

namespace gzfmt::tar {
namespace {

namespace path_text = platform::path_text;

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
  return host::EqualsIgnoringCase(dot, ".tar");
}

void CopyText(char (&buffer)[host::kPathCapacity], std::string_view text) {
  const size_t length = std::min(text.size(), sizeof(buffer) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// The ustar prefix and the name field joined with this system's separator, unless the
// prefix already ends in one; without the prefix, the name field alone.
void BuildName(const HeaderBlock& header, char (&name)[host::kPathCapacity]) {
  const std::string_view short_name = header.Text(kNameField);
  if (!header.PrefixApplies()) {
    CopyText(name, short_name);
    return;
  }
  const std::string_view prefix = header.Text(kPrefixField);
  size_t length = prefix.size();
  std::memcpy(name, prefix.data(), length);
  if (!path_text::IsSeparator(prefix.back()))
    name[length++] = path_text::kSeparator;
  // At most 155 + 1 + 100 bytes: always fits.
  std::memcpy(name + length, short_name.data(), short_name.size());
  name[length + short_name.size()] = '\0';
}

// Inner '/' become this system's separator (on Linux they stay). A '/' that ends the
// name goes, and marks a directory. A '\' is left as stored: on Windows it separates
// already, on Linux it is an ordinary character of the name.
void ConvertSeparators(ListItemRef item) {
  char* name = item.Name();
  for (size_t i = 0; name[i] != '\0'; ++i) {
    if (name[i] != '/')
      continue;
    if (name[i + 1] != '\0') {
      name[i] = path_text::kSeparator;
    } else {
      name[i] = '\0';
      item.SetAttributes(ListItemRef::kDirectoryAttribute);
    }
  }
}

// Whether a header block holds nothing but zero bytes: the end of the archive. Most
// blocks show otherwise at their first byte.
bool IsAllZero(std::span<const uint8_t> block) {
  return std::all_of(block.begin(), block.end(), [](uint8_t byte) { return byte == 0; });
}

// A long-name entry is known by its name alone, whatever its type flag.
bool IsLongNameEntry(const HeaderBlock& header) {
  return header.Text(kNameField) == std::string_view(kLongNameEntry);
}

bool IsPaxLocal(uint8_t type_flag) {
  return type_flag == kTypePaxLocal || type_flag == kTypePaxLocalSolaris;
}

// An entry that is not listed but describes the one behind it (or, a volume label, the
// archive).
bool DescribesNextEntry(const HeaderBlock& header) {
  return IsLongNameEntry(header) || IsPaxLocal(header.TypeFlag()) ||
         header.TypeFlag() == kTypePaxGlobal || header.TypeFlag() == kTypeVolumeLabel;
}

// The host takes seconds since 1970 as an unsigned 32-bit number: a time before 1970
// goes as 0 and one past 2106 as the last second there, rather than as its low 32 bits,
// which would be some unrelated time.
uint32_t HostSeconds(int64_t unix_seconds) {
  constexpr int64_t kLatest = 0xFFFFFFFF;
  return static_cast<uint32_t>(std::clamp<int64_t>(unix_seconds, 0, kLatest));
}

}  // namespace

void TarReader::BeginWalk() {
  ++walk_number_;
  stream_.ResetStream();
  next_header_ = 0;
  link_target_[0] = '\0';
  globals_.Clear();
  walk_result_ = EntryResult::kEntry;
}

void TarReader::EndWalk() {
  stream_.DrainStream();
  walk_result_ = EntryResult::kEnd;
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

// What the long-name and pax entries in front of an entry say about it. In a chain of
// long names (or of long links, or of 'x' headers) the last one counts, as GNU tar and
// bsdtar read it: a later 'x' header replaces the records of an earlier one whole.
struct TarReader::EntryMetadata {
  char long_name[host::kPathCapacity] = {};
  bool has_long_name = false;
  bool long_name_fits = true;  // false: longer than 1023 bytes, long_name holds its start
  char long_link[host::kPathCapacity] = {};
  bool has_long_link = false;
  bool long_link_fits = true;
  PaxSettings pax;
  bool has_pax_header = false;  // an 'x' header came, whatever its records held
};

EntryResult TarReader::ReadTarEntry(ListItemRef item) {
  if (walk_result_ != EntryResult::kEntry)
    return walk_result_;
  link_target_[0] = '\0';
  mode_ = 0;
  data_length_ = 0;
  sparse_ = false;
  sparse_map_.Clear();
  name_fits_ = true;
  link_target_fits_ = true;
  const EntryResult result = ReadEntry(item);
  if (result != EntryResult::kEntry)
    walk_result_ = result;
  return result;
}

EntryResult TarReader::ReadEntry(ListItemRef item) {
  EntryMetadata metadata;
  std::array<uint8_t, kBlockSize> block{};
  // Iterative and bounded: every pass reads one header, and a header that only describes
  // the next one counts against the chain limit.
  for (uint32_t chain = 0;; ++chain) {
    uint64_t position = 0;
    const EntryResult result = ReadHeaderBlock(block, &position);
    if (result != EntryResult::kEntry)
      return result;
    const HeaderBlock header(block);
    if (!DescribesNextEntry(header))
      return DescribeEntry(header, position, metadata, item);
    if (chain == kLongNameChainLimit)
      return EntryResult::kBadHeader;
    const EntryResult read = ReadMetadata(header, position, metadata);
    if (read != EntryResult::kEntry)
      return read;
  }
}

EntryResult TarReader::ReadHeaderBlock(std::span<uint8_t, kBlockSize> block, uint64_t* position) {
  const SkipResult skipped = stream_.SkipStreamTo(next_header_);
  if (skipped == SkipResult::kFailed)
    return EntryResult::kReadError;
  if (skipped == SkipResult::kEnded)
    return EntryResult::kEnd;
  *position = next_header_;

  std::fill(block.begin(), block.end(), uint8_t{0});
  bool error = false;
  const uint32_t delivered = stream_.ReadStream(block.data(), kBlockSize, &error);
  if (error)
    return EntryResult::kReadError;
  if (delivered == 0)
    return EntryResult::kEnd;

  // Only a block of zeros ends the archive: a header whose name is empty but that holds
  // anything else is damage, which the entry's own checks report. The end test comes
  // before any check of the block, so a final block cut short by the end of the stream
  // still ends the walk when what arrived of it is all zero (the bytes that did not arrive
  // stay zero): the stream ended inside the end blocks. Any other short block is a header
  // cut short, even if it sums right.
  if (IsAllZero(block))
    return EntryResult::kEnd;
  if (delivered < kBlockSize)
    return EntryResult::kBadHeader;
  if (!CheckTarHeader(block, /*strict=*/false))
    return EntryResult::kBadHeader;
  return EntryResult::kEntry;
}

EntryResult TarReader::ReadMetadata(const HeaderBlock& header, uint64_t position,
                                    EntryMetadata& metadata) {
  uint64_t size = 0;
  if (!header.Size(&size))
    return EntryResult::kBadHeader;
  EntryResult result = EntryResult::kEntry;
  if (IsLongNameEntry(header)) {
    const bool link = header.TypeFlag() == kTypeLongLink;
    result = link ? ReadLongText(size, metadata.long_link, &metadata.long_link_fits)
                  : ReadLongText(size, metadata.long_name, &metadata.long_name_fits);
    (link ? metadata.has_long_link : metadata.has_long_name) = true;
  } else if (IsPaxLocal(header.TypeFlag())) {
    // The last 'x' header before an entry wins whole, its sparse map too.
    PaxSettings own;
    sparse_map_.Clear();
    result = ReadPaxRecords(size, own, &sparse_map_);
    metadata.pax = own;
    metadata.has_pax_header = true;
  } else if (header.TypeFlag() == kTypeVolumeLabel) {
    // What came in front of the label described the label; its data, if any, is passed
    // over.
    metadata = EntryMetadata();
  } else {
    PaxSettings later;
    result = ReadPaxRecords(size, later);
    if (result == EntryResult::kEntry)
      globals_.ReplaceGlobals(later);
  }
  if (result != EntryResult::kEntry)
    return result;
  return SkipData(position, size) ? EntryResult::kEntry : EntryResult::kBadHeader;
}

EntryResult TarReader::ReadLongText(uint64_t size, char (&text)[host::kPathCapacity], bool* fits) {
  // The text ends at the data's first zero byte, or with the data. Up to 1024 bytes are
  // read, one more than the text may have, because GNU tar ends a long name with a zero
  // byte: a name of 1023 bytes comes with its zero as byte 1024 and fits.
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(size, sizeof(text)));
  bool error = false;
  const uint32_t delivered = std::min(stream_.ReadStream(text, count, &error), count);
  if (error)
    return EntryResult::kReadError;
  const bool ended = std::memchr(text, '\0', delivered) != nullptr;
  *fits = ended || delivered < sizeof(text);
  if (!ended)
    text[std::min<size_t>(delivered, sizeof(text) - 1)] = '\0';
  return EntryResult::kEntry;
}

EntryResult TarReader::ReadPaxRecords(uint64_t size, PaxSettings& settings, SparseMap* sparse_map) {
  PaxRecordParser parser(settings, sparse_map);
  uint8_t piece[kPaxReadPiece];
  for (uint64_t left = size; left > 0 && !parser.Stopped();) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof(piece)));
    bool error = false;
    const uint32_t delivered = stream_.ReadStream(piece, count, &error);
    if (error)
      return EntryResult::kReadError;
    // The stream ended inside the records: like an archive that ends inside an entry's
    // data, that is its end, with nothing left to list.
    if (delivered < count)
      return EntryResult::kEnd;
    parser.Feed(std::span<const uint8_t>(piece, delivered));
    left -= delivered;
  }
  // Whatever the records came to, the entry stands: a damaged record is dropped, and
  // what it would have set comes from the entry's header (the rest of the data, behind
  // broken framing, is passed over with the next header's skip).
  parser.Finish();
  return EntryResult::kEntry;
}

EntryResult TarReader::DescribeEntry(const HeaderBlock& header, uint64_t position,
                                     const EntryMetadata& metadata, ListItemRef item) {
  uint64_t size = 0;
  int64_t mtime = 0;
  if (!header.Size(&size) || !header.Mtime(&mtime))
    return EntryResult::kBadHeader;
  // The extension blocks of an old GNU sparse header belong to the header: its data
  // starts behind them.
  uint64_t extension_blocks = 0;
  if (header.TypeFlag() == kTypeGnuSparse) {
    const EntryResult extensions = ReadSparseExtensions(header, &extension_blocks);
    if (extensions != EntryResult::kEntry)
      return extensions;
  }
  const uint64_t data_position = position + extension_blocks * kBlockSize;
  if (const int64_t* pax_size = EffectiveNumber(metadata.pax.size, globals_.size))
    size = static_cast<uint64_t>(*pax_size);
  if (const int64_t* pax_mtime = EffectiveNumber(metadata.pax.mtime, globals_.mtime))
    mtime = *pax_mtime;

  type_flag_ = header.TypeFlag();
  mode_ = static_cast<uint32_t>(header.Number(kModeField) & 07777);
  const bool directory =
      (header.Number(kModeField) & kModeDirectory) != 0 || type_flag_ == kTypeDirectory;
  item.SetAttributes(directory ? ListItemRef::kDirectoryAttribute : 0);

  // A pax header may mark its path and linkpath as bytes; every other name is converted
  // to the system's text when it is UTF-8.
  const bool pax_names_binary = NamesAreBinary(metadata.pax.hdrcharset, globals_.hdrcharset);

  // The name: a pax path, else a GNU long name, else the header's own fields. An entry
  // without one is no entry: its header is damaged (a block of zeros, the end, does not
  // come this far).
  bool name_is_bytes = false;
  const PaxText& sparse_name = metadata.pax.sparse.name;
  if (sparse_name.state == PaxState::kSet) {
    // A sparse entry's own name: its path is one made up for readers that do not know
    // the sparse records.
    item.SetName(sparse_name.value);
    name_fits_ = sparse_name.fits;
    name_is_bytes = pax_names_binary;
  } else if (const PaxText* pax_path = EffectiveText(metadata.pax.path, globals_.path)) {
    item.SetName(pax_path->value);
    name_fits_ = pax_path->fits;
    name_is_bytes = pax_names_binary;
  } else if (metadata.has_long_name) {
    item.SetName(metadata.long_name);
    name_fits_ = metadata.long_name_fits;
  } else {
    // The prefix and the name field come to 256 bytes at most: they always fit.
    char name[host::kPathCapacity];
    BuildName(header, name);
    item.SetName(name);
  }
  // Converted here, before the listing, the host or the safe-name rules see it. A name
  // that did not fit is converted as the start it is, for the listing alone: whether a
  // name fits is decided on the stored bytes, the same on every system.
  if (!name_is_bytes)
    platform::NameToSystemCodePage(item.Name(), !name_fits_);
  if (item.Name()[0] == '\0')
    return EntryResult::kBadHeader;

  entry_seconds_ = mtime;
  SetEntryTime(item, mtime);
  // What is listed as the entry's size, what the extraction copies, and what stands
  // between this header (or its extension blocks) and the next.
  uint64_t listed_size = size;
  uint64_t data_length = size;
  uint64_t skipped_length = size;
  // A sparse entry's stored data holds the data segments only; the file is as long as
  // its real size says.
  if (!IsLink(type_flag_)) {
    const EntryResult sparse =
        DescribeSparse(header, metadata.has_pax_header ? &metadata.pax.sparse : nullptr,
                       &data_length, &listed_size);
    if (sparse != EntryResult::kEntry)
      return sparse;
  }
  if (IsLink(type_flag_)) {
    // A link stores no data, whatever its size says, and is listed as empty. A hard link
    // described by a pax header may carry data all the same (pax allows it, bsdtar reads
    // it so); it is passed over. Without one the size is taken as saying nothing, as GNU
    // tar and Python read it, and the next header follows right behind.
    data_length = 0;
    listed_size = 0;
    if (!(type_flag_ == kTypeHardLink && metadata.has_pax_header))
      skipped_length = 0;
    const PaxText* pax_link = EffectiveText(metadata.pax.linkpath, globals_.linkpath);
    if (pax_link != nullptr) {
      CopyText(link_target_, pax_link->value);
      link_target_fits_ = pax_link->fits;
    } else if (metadata.has_long_link) {
      CopyText(link_target_, metadata.long_link);
      link_target_fits_ = metadata.long_link_fits;
    } else {
      CopyText(link_target_, header.Text(kLinkNameField));
    }
    // The target as the name of the entry it points to was converted, so that the copy
    // finds it.
    if (!(pax_link != nullptr && pax_names_binary))
      platform::NameToSystemCodePage(link_target_, !link_target_fits_);
  }
  item.SetUnpackedSize(listed_size);
  if (!SkipData(data_position, skipped_length))
    return EntryResult::kBadHeader;
  data_length_ = data_length;

  // Only the name that is finally listed decides whether a trailing '/' marks a
  // directory: the short name of an entry behind a long name or pax path does not.
  ConvertSeparators(item);
  item.SetPackedSize(kEntryPackedSize);
  return EntryResult::kEntry;
}

bool TarReader::SkipData(uint64_t position, uint64_t data_length) {
  // Stream positions are signed 64-bit numbers: a size that would carry the next header
  // past them (or wrap the sum past 2^64) is no header.
  if (data_length > kLargestPosition - position - 2 * kBlockSize)
    return false;
  const uint64_t data_end = position + kBlockSize + data_length;
  next_header_ = (data_end + (kBlockSize - 1)) & ~uint64_t{kBlockSize - 1};
  return true;
}

// The host converts the UTC seconds into a local DOS date-time; the time listed is that,
// back in UTC, so it has the two-second steps of a DOS time. A value outside the DOS
// range lists as 0.
void TarReader::SetEntryTime(ListItemRef item, int64_t unix_seconds) const {
  const uint32_t packed = host_.UnixTimeToDosTime(HostSeconds(unix_seconds));
  platform::FileTime local = 0;
  platform::FileTime utc = 0;
  if (!platform::DosDateTimeToFileTime(packed, &local) ||
      !platform::LocalFileTimeToFileTime(local, &utc)) {
    utc = 0;
  }
  item.SetTime(utc);
}

}  // namespace gzfmt::tar
