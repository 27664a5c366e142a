// Builds gzip members byte by byte, so that tests can set every header field (the
// DEFLATE data made by zlib).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gzfmt::testing {

// Runs of text with some noise, the same for the same seed, so that zlib makes both
// matches and literals of it.
std::vector<uint8_t> CompressibleData(size_t size, uint32_t seed = 7);

struct GzipMember {
  uint8_t method = 8;
  uint8_t flags = 0;  // the FLG bits of the optional parts are added from the fields below
  uint32_t mtime = 0;
  uint8_t extra_flags = 0;
  uint8_t os = 3;
  bool has_extra = false;
  std::vector<uint8_t> extra;
  bool has_name = false;
  std::string name;
  bool has_comment = false;
  std::string comment;
  // FLG 0x02, and after the comment the low 16 bits of the CRC-32 of the header bytes
  // before them, xored with header_crc_error: anything but 0 writes a wrong value.
  bool header_crc = false;
  uint16_t header_crc_error = 0;
  std::vector<uint8_t> payload;  // the uncompressed data

  // Header, DEFLATE data of the payload, and the trailer with its CRC-32 and ISIZE.
  std::vector<uint8_t> Build() const;
  // The header alone (fixed part and optional parts).
  std::vector<uint8_t> Header() const;
};

// The decoded bytes of a gzip file, every member, as zlib reads them; empty when the
// file cannot be read.
std::vector<uint8_t> Gunzip(const std::string& path);

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);

// A member of hand-made DEFLATE data: a plain header, the stream as given, and a trailer
// with the CRC-32 and size of decoded, what the stream is meant to decode to.
std::vector<uint8_t> MemberOfStream(const std::vector<uint8_t>& stream,
                                    const std::vector<uint8_t>& decoded);

// A damaged member whose trailer still matches: its DEFLATE data is a stored block of
// data, then a block of the reserved type 3 marked last, and the trailer holds the CRC-32
// and size of data alone, right where a decoder that stops at the bad block stands.
std::vector<uint8_t> MemberEndingInABadBlock(const std::vector<uint8_t>& data);

}  // namespace gzfmt::testing
