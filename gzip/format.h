// The gzip container as the plug-in reads it. Multi-byte numbers are little-endian.
#pragma once

#include <cstdint>

namespace gzfmt::gzip {

// The fixed member header: ID1 ID2 CM FLG MTIME(4) XFL OS.
inline constexpr uint8_t kId1 = 0x1F;
inline constexpr uint8_t kId2 = 0x8B;
inline constexpr uint8_t kMethodDeflate = 8;
inline constexpr uint32_t kFixedHeaderSize = 10;

// FLG bits. kFlagContinuation marks the older multi-part layout, which puts two bytes
// (a part number) right after the fixed header, before any extra field; files written
// that way rely on the two bytes being skipped there.
inline constexpr uint8_t kFlagContinuation = 0x02;
inline constexpr uint8_t kFlagExtra = 0x04;
inline constexpr uint8_t kFlagName = 0x08;
inline constexpr uint8_t kFlagComment = 0x10;
inline constexpr uint8_t kFlagEncrypted = 0x20;

// Room for the stored name and the comment, terminating zero included.
inline constexpr int32_t kNameLimit = 1024;
inline constexpr int32_t kCommentLimit = 8192;

// The member trailer: CRC32 of the decoded data, then ISIZE (decoded size mod 2^32).
inline constexpr uint32_t kTrailerSize = 8;
inline constexpr uint32_t kTrailerCrcSize = 4;
inline constexpr uint32_t kTrailerSizeFieldSize = 4;

}  // namespace gzfmt::gzip
