#include "gzip/gzip_header.h"

#include <algorithm>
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
  // The header CRC covers the fixed header too, which lies right behind the reader.
  const bool has_header_crc = (flags & kFlagHeaderCrc) != 0;
  const uint64_t header_start = has_header_crc ? reader_.TellArchive() - kFixedHeaderSize : 0;
  if (flags & kFlagExtra) {
    const int low = reader_.ReadArchiveByte();
    const int high = reader_.ReadArchiveByte();
    if (low < 0 || high < 0)
      return false;
    reader_.SeekArchive(SeekOrigin::kCurrent, low | high << 8);
  }
  // Without a stored name the record's name field holds whatever the host left there,
  // which need not even end inside the field: it is cleared, so that the default applies.
  item.Name()[0] = '\0';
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
  if (has_header_crc)
    return HeaderCrcMatches(header_start);
  return true;
}

// The fields above are not all read byte by byte: the extra field is passed by a seek, and
// a long name or comment is partly stored and partly skipped. So rather than follow each
// field, the check reads the header's bytes once more, from its start to the CRC field: that
// covers exactly the bytes in the file, however the fields were taken. Headers are short,
// and only files that carry a header CRC pay for the second read.
bool GzipHeader::HeaderCrcMatches(uint64_t header_start) {
  const uint64_t crc_field = reader_.TellArchive();
  if (crc_field < header_start ||
      reader_.SeekArchive(SeekOrigin::kStart, static_cast<int64_t>(header_start)) != header_start) {
    return false;
  }
  uint32_t crc = kCrcStart;
  uint8_t piece[1024];
  for (uint64_t left = crc_field - header_start; left > 0;) {
    const auto wanted = static_cast<int32_t>(std::min<uint64_t>(left, sizeof(piece)));
    const int32_t got = reader_.ReadArchive(piece, wanted);
    // Fewer bytes than the header spans: an extra field ran past the end of the file.
    if (got <= 0)
      return false;
    crc = host_.UpdateCrc(crc, piece, static_cast<uint32_t>(got));
    left -= static_cast<uint64_t>(got);
  }
  const int low = reader_.ReadArchiveByte();
  const int high = reader_.ReadArchiveByte();
  if (low < 0 || high < 0)
    return false;
  return static_cast<uint16_t>(~crc) == static_cast<uint16_t>(low | high << 8);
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
