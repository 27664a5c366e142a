#include "plugin/listing.h"

#include <cctype>
#include <cstring>

#include "gzip/format.h"
#include "host/text.h"

namespace gzfmt::plugin {
namespace {

using host::EqualsIgnoringCase;
using host::StartsWithIgnoringCase;

constexpr uint8_t kSignature[6] = {0x1F, 0x00, 0x8B, 0x00, 0x02, 0x01};
constexpr char kExtensions[] = "gz|tgz|hmx|hmz";

// ".tar", or ".tar[" with a digit and "]" as the sixth and seventh characters; anything
// after the seventh is not looked at (".tar[7]z" counts).
bool IsTarExtension(const char* extension) {
  if (EqualsIgnoringCase(extension, ".tar"))
    return true;
  return StartsWithIgnoringCase(extension, ".tar[") &&
         std::isdigit(static_cast<unsigned char>(extension[5])) && extension[6] == ']';
}

}  // namespace

ArchiveNaming DeriveNaming(const char* file_name) {
  ArchiveNaming naming;
  char* name = naming.default_name;
  host::StoreString(name, 0, host::kPathCapacity, file_name);

  // Compressed-tar extensions become ".tar"; any other extension is cut off.
  if (char* dot = std::strrchr(name, '.'); dot != nullptr) {
    if (EqualsIgnoringCase(dot, ".tgz") || EqualsIgnoringCase(dot, ".hmx") ||
        EqualsIgnoringCase(dot, ".hmz")) {
      std::memcpy(dot, ".tar", 5);
    } else {
      *dot = '\0';
    }
  }
  const char* dot = std::strrchr(name, '.');
  naming.tar_mode = dot != nullptr && IsTarExtension(dot);
  return naming;
}

void Listing::Prepare(const void* services, void* format_info) {
  host::FormatInfoRef info(format_info);
  std::memcpy(info.Bytes() + host::FormatInfoRef::kSignatureOffset, kSignature, sizeof(kSignature));
  std::memcpy(info.Bytes() + host::FormatInfoRef::kExtensionsOffset, kExtensions,
              sizeof(kExtensions));
  host::StoreU32(info.Bytes(), host::FormatInfoRef::kFlagsOffset, 1);
  if (info.RecordSize() > static_cast<int32_t>(host::FormatInfoRef::kMinimumSize)) {
    host::StoreU32(info.Bytes(), host::FormatInfoRef::kLargeFlagsOffset, 0);
  }
  host_.CopyServices(services);
}

int32_t Listing::Open(const char* path, const uint8_t* data, int32_t size) {
  if (size < 2 || data[0] != gzip::kId1 || data[1] != gzip::kId2)
    return 0;
  naming_ = DeriveNaming(host_.PointToFileName(path));
  host::StoreString(archive_path_, 0, sizeof(archive_path_), path);
  if (!reader_.OpenArchive(path))
    return 0;
  tar_.ArchiveOpened(archive_path_);
  if (naming_.tar_mode)
    tar_.BeginTarStream();
  return 1;
}

int32_t Listing::GetListItem(void* item, void* info) {
  // Without an open archive there is nothing to describe (and no file to touch).
  if (!reader_.IsOpen())
    return host::kListEnd;
  if (!reader_.HeaderPending()) {
    if (naming_.tar_mode)
      return tar_.NextTarEntry(host::ListItemRef(item), info);
    return host::kListEnd;
  }
  reader_.SetHeaderPending(false);
  return ReadGzipItem(host::ListItemRef(item), host::ArcItemInfoRef(info));
}

int32_t Listing::ReadGzipItem(host::ListItemRef item, host::ArcItemInfoRef info) {
  const gzip::MemberRecord member = header_.ReadMember();
  using Read = gzip::MemberRecord::Read;
  if (member.read == Read::kNoFixedHeader)
    return host::kListBadData;

  // What was read before any damage describes the item; the rest of the record stays as
  // the host left it.
  item.SetPackedSize(member.packed_size);
  if (member.stored_size_read)
    item.SetUnpackedSizeLow(member.stored_size);
  if (!member.NameRead())
    return host::kListBadData;
  if (member.name[0] == '\0') {
    // Whatever the host left in the name field need not even end inside it.
    item.SetName(naming_.default_name);
  } else {
    item.SetName(member.name);
    item.SetAttributes(member.NamesDirectory() ? host::ListItemRef::kDirectoryAttribute : 0);
  }
  if (member.read != Read::kWhole)
    return host::kListBadData;

  if (member.mtime != 0) {
    // The stored time is signed: a file from before 1970 has a negative one.
    item.SetTime(platform::FileTimeFromUnixSeconds(static_cast<int32_t>(member.mtime)));
  } else {
    platform::FileTime archive_time = 0;
    if (reader_.LastWriteTime(&archive_time))
      item.SetTime(archive_time);
  }

  info.SetCommentFlag((member.flags & gzip::kFlagComment) != 0);
  info.SetEncryptedFlag((member.flags & gzip::kFlagEncrypted) != 0);
  if (const char* os_name = gzip::GzipHeader::OsName(member.os); os_name != nullptr) {
    info.SetOsName(os_name);
  }
  return host::kListItem;
}

int32_t Listing::Close(void* arc_info) {
  if (!reader_.IsOpen())
    return 0;
  host::ArcInfoRef(arc_info).SetFormatName(naming_.tar_mode ? "TAR+GZIP" : "GZIP");
  if (naming_.tar_mode)
    tar_.EndTarStream();
  return reader_.CloseArchive() ? 1 : 0;
}

}  // namespace gzfmt::plugin
