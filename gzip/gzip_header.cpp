#include "gzip/gzip_header.h"

#include <cstring>

namespace gzfmt::gzip {

using platform::SeekOrigin;

bool GzipHeader::ReadFixedHeader() {
  const auto byte_field = [this] { return static_cast<uint8_t>(reader_.ReadArchiveByte()); };
  fields_.id1 = byte_field();
  fields_.id2 = byte_field();
  fields_.method = byte_field();
  fields_.flags = byte_field();
  // A failed byte (-1) sets every bit from its place upwards, as the or of the
  // sign-extended value does.
  uint32_t mtime = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    mtime |= static_cast<uint32_t>(reader_.ReadArchiveByte()) << shift;
  }
  fields_.mtime = mtime;
  fields_.extra_flags = byte_field();
  const int os = reader_.ReadArchiveByte();
  fields_.os = static_cast<uint8_t>(os);
  return os >= 0;
}

bool GzipHeader::ReadOptionalFields(host::ListItemRef item, const char* default_name) {
  const uint8_t flags = fields_.flags;
  if (flags & kFlagContinuation)
    reader_.SeekArchive(SeekOrigin::kCurrent, 2);
  if (flags & kFlagExtra) {
    const int low = reader_.ReadArchiveByte();
    const int high = reader_.ReadArchiveByte();
    if (low < 0 || high < 0)
      return false;
    reader_.SeekArchive(SeekOrigin::kCurrent, low | high << 8);
  }
  if (flags & kFlagName) {
    if (!reader_.ReadArchiveString(item.Name(), kNameLimit))
      SkipRestOfField();
  }
  const char* name = item.Name();
  const size_t length = std::strlen(name);
  if (length == 0) {
    item.SetName(default_name);
  } else {
    item.SetAttributes(name[length - 1] == '/' ? host::ListItemRef::kDirectoryAttribute : 0);
  }
  if (flags & kFlagComment) {
    if (!reader_.ReadArchiveString(comment_, kCommentLimit))
      SkipRestOfField();
  }
  return true;
}

void GzipHeader::SkipRestOfField() {
  for (;;) {
    const int byte = reader_.ReadArchiveByte();
    if (byte <= 0)
      return;
  }
}

const char* GzipHeader::OsName(uint8_t code) {
  static constexpr const char* kNames[16] = {
      "MS-DOS", "Amiga", "VAX/VMS", "UNIX",       "", "Atari", "OS/2", "Macintosh",
      "",       "",      "TOPS20",  "Windows NT", "", "",      "",     "PRIMOS",
  };
  return code < 16 ? kNames[code] : nullptr;
}

}  // namespace gzfmt::gzip
