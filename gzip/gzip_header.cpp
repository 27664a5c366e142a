#include "gzip/gzip_header.h"

#include <algorithm>
#include <cstring>

#include "host/records.h"
#include "platform/archive_name_text.h"

namespace gzfmt::gzip {

using platform::SeekOrigin;

bool MemberRecord::NamesDirectory() const {
  const size_t length = std::strlen(name);
  return length > 0 && name[length - 1] == '/';
}

MemberRecord GzipHeader::ReadMember() {
  MemberRecord member;
  if (!ReadFixedHeader())
    return member;
  member.method = fields_.method;
  member.flags = fields_.flags;
  member.mtime = fields_.mtime;
  member.os = fields_.os;

  // The packed size is everything after the fixed header; the unpacked size is the
  // ISIZE of the last member's trailer, the file's last four bytes.
  const uint64_t resume = reader_.TellArchive();
  const uint64_t archive_size = reader_.SeekArchive(SeekOrigin::kEnd, 0);
  member.packed_size = static_cast<int64_t>(archive_size) >= static_cast<int64_t>(kFixedHeaderSize)
                           ? archive_size - kFixedHeaderSize
                           : archive_size;
  reader_.SeekArchive(SeekOrigin::kStart, static_cast<int64_t>(archive_size) - 4);
  uint8_t isize[kTrailerSizeFieldSize];
  if (reader_.ReadArchive(isize, sizeof(isize)) == sizeof(isize)) {
    member.stored_size = host::LoadU32(isize, 0);
    member.stored_size_read = true;
  }
  reader_.SeekArchive(SeekOrigin::kStart, static_cast<int64_t>(resume));

  ReadOptionalFields(&member);
  return member;
}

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

bool GzipHeader::ReadOptionalFields(MemberRecord* member) {
  const uint8_t flags = fields_.flags;
  member->read = MemberRecord::Read::kNoExtraLength;
  member->name[0] = '\0';
  name_fits_ = true;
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
  if (flags & kFlagName) {
    if (!reader_.ReadArchiveString(member->name, kNameLimit)) {
      name_fits_ = false;
      SkipRestOfField();
    }
    // In the system's text before anyone sees it; the header CRC reads the file's bytes.
    platform::NameToSystemCodePage(member->name, !name_fits_);
  }
  if (flags & kFlagComment) {
    if (!reader_.ReadArchiveString(comment_, kCommentLimit))
      SkipRestOfField();
  }
  const bool intact = !has_header_crc || HeaderCrcMatches(header_start);
  member->read = intact ? MemberRecord::Read::kWhole : MemberRecord::Read::kHeaderCrcBad;
  return intact;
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
