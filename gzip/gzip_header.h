// GzipHeader: reads a gzip member header from the archive: the fixed ten bytes, then the
// optional parts that FLG announces, and checks the header CRC when there is one. What it
// read comes back as a MemberRecord, which the listing copies into the host's item and
// the decoded stream simply drops.
#pragma once

#include <cstdint>

#include "gzip/archive_reader.h"
#include "gzip/format.h"
#include "host/host.h"

namespace gzfmt::gzip {

// The fixed header read last. After a read that ran out of input, each byte field holds
// 0xFF and MTIME has every bit set from the failed byte upwards, so the fields are always
// defined (the method test of an extraction looks at them even then).
struct FixedHeader {
  uint8_t id1 = 0;
  uint8_t id2 = 0;
  uint8_t method = 0;
  uint8_t flags = 0;
  uint32_t mtime = 0;
  uint8_t extra_flags = 0;
  uint8_t os = 0;

  bool HasMagic() const { return id1 == kId1 && id2 == kId2; }
};

// What ReadMember found in a member header. A header that is damaged still tells what
// was read before the damage: `read` says how far that was, and the fields of the parts
// not reached keep their defaults.
struct MemberRecord {
  enum class Read : uint8_t {
    kNoFixedHeader,  // the fixed header ran out: nothing below is valid
    kNoExtraLength,  // the extra field's length could not be read: the fixed fields and
                     // the sizes are valid, the name was not reached
    kHeaderCrcBad,   // every part was read, but the header CRC is missing or differs
    kWhole,          // every part was read and is intact
  };
  Read read = Read::kNoFixedHeader;

  // From the fixed header.
  uint8_t method = 0;
  uint8_t flags = 0;   // FLG: kFlagComment and kFlagEncrypted among them
  uint32_t mtime = 0;  // seconds since 1970 (UTC), as stored; 0 when none is stored
  uint8_t os = 0;      // the system that made the file (GzipHeader::OsName)
  // What a listing shows as sizes: everything behind the fixed header (the whole file
  // when it is shorter), and the ISIZE of the file's last member, taken from its last
  // four bytes (stored_size_read false when they could not be read).
  uint64_t packed_size = 0;
  uint32_t stored_size = 0;
  bool stored_size_read = false;
  // The stored name, cut to kNameLimit - 1 bytes; empty when the header stores none.
  char name[kNameLimit] = {};

  bool NameRead() const { return read == Read::kHeaderCrcBad || read == Read::kWhole; }
  // A stored name that ends in '/' names a directory.
  bool NamesDirectory() const;
};

class GzipHeader {
 public:
  // The host computes the header CRC (UpdateCrc).
  GzipHeader(ArchiveReader& reader, const host::Host& host) : reader_(reader), host_(host) {}
  GzipHeader(const GzipHeader&) = delete;
  GzipHeader& operator=(const GzipHeader&) = delete;

  // Reads the member header at the current position: the fixed header, the sizes (which
  // takes a look at the file's last four bytes and comes back behind the fixed header),
  // then the optional parts. The archive then stands at the first byte of the DEFLATE
  // data, unless the header was damaged. The header CRC is computed by the host.
  MemberRecord ReadMember();

  // Reads the ten fixed bytes at the current position; false when the last of them (OS)
  // could not be read.
  bool ReadFixedHeader();

  // Reads or skips the optional parts: the name goes into member->name, and `read` tells
  // whether the header was damaged or intact. A name or comment longer than its room is
  // cut, and the rest of the field is skipped so that the reader stays in step with the
  // header. Call it right after ReadFixedHeader, with the archive standing behind the
  // fixed header. False when the header is damaged: the extra field's length cannot be
  // read, or the header CRC is missing or differs from the header's bytes.
  bool ReadOptionalFields(MemberRecord* member);

  const FixedHeader& Fields() const { return fields_; }
  // Whether the name of the header last read fitted its room: false when it was cut, so
  // that a name written under it would be another than the one stored.
  bool NameFits() const { return name_fits_; }

  // The name of the operating system that made the file, or null for codes without an
  // entry (16 and above). Some codes have an empty name.
  static const char* OsName(uint8_t code);

 private:
  void SkipRestOfField();
  // Reads the header CRC where the reader stands and compares it with the bytes from
  // header_start up to it.
  bool HeaderCrcMatches(uint64_t header_start);

  ArchiveReader& reader_;
  const host::Host& host_;
  FixedHeader fields_;
  bool name_fits_ = true;
  // Receives the comment; nothing reads it afterwards.
  char comment_[kCommentLimit] = {};
};

}  // namespace gzfmt::gzip
