// GzipHeader: reads a gzip member header from the archive: the fixed ten bytes, then the
// optional parts that FLG announces, and checks the header CRC when there is one.
#pragma once

#include <cstdint>

#include "gzip/archive_reader.h"
#include "gzip/format.h"
#include "host/host.h"
#include "host/records.h"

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

class GzipHeader {
 public:
  // The host computes the header CRC (UpdateCrc).
  GzipHeader(ArchiveReader& reader, const host::Host& host) : reader_(reader), host_(host) {}
  GzipHeader(const GzipHeader&) = delete;
  GzipHeader& operator=(const GzipHeader&) = delete;

  // Reads the ten fixed bytes at the current position; false when the last of them (OS)
  // could not be read.
  bool ReadFixedHeader();

  // Reads or skips the optional parts into item: its name (or default_name when the
  // header stores none) and its directory attribute. A name or comment longer than its
  // room is cut, and the rest of the field is skipped so that the reader stays in step
  // with the header. Call it right after ReadFixedHeader, with the archive standing
  // behind the fixed header. False when the header is damaged: the extra field's length
  // cannot be read, or the header CRC is missing or differs from the header's bytes.
  bool ReadOptionalFields(host::ListItemRef item, const char* default_name);

  const FixedHeader& Fields() const { return fields_; }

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
  // Receives the comment; nothing reads it afterwards.
  char comment_[kCommentLimit] = {};
};

}  // namespace gzfmt::gzip
