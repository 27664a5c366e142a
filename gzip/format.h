// The gzip container as the plug-in reads it. Multi-byte numbers are little-endian.
#pragma once

#include <cstdint>

namespace gzfmt::gzip {

// The fixed member header: ID1 ID2 CM FLG MTIME(4) XFL OS.
inline constexpr uint8_t kId1 = 0x1F;
inline constexpr uint8_t kId2 = 0x8B;
inline constexpr uint8_t kMethodDeflate = 8;
inline constexpr uint32_t kFixedHeaderSize = 10;

// FLG bits. kFlagHeaderCrc announces the header CRC: two bytes after every other
// optional part, the low 16 bits of the CRC-32 of all header bytes before them.
inline constexpr uint8_t kFlagHeaderCrc = 0x02;
inline constexpr uint8_t kFlagExtra = 0x04;
inline constexpr uint8_t kFlagName = 0x08;
inline constexpr uint8_t kFlagComment = 0x10;
inline constexpr uint8_t kFlagEncrypted = 0x20;

// Room for the stored name and the comment, terminating zero included.
inline constexpr int32_t kNameLimit = 1024;
inline constexpr int32_t kCommentLimit = 8192;

// A running CRC-32 as the host's UpdateCrc keeps it starts with every bit set; the
// finished CRC-32 is its complement.
inline constexpr uint32_t kCrcStart = 0xFFFFFFFF;

// The member trailer: CRC32 of the decoded data, then ISIZE (decoded size mod 2^32).
inline constexpr uint32_t kTrailerSize = 8;
inline constexpr uint32_t kTrailerCrcSize = 4;
inline constexpr uint32_t kTrailerSizeFieldSize = 4;

}  // namespace gzfmt::gzip
