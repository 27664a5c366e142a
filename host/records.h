// The records the host and the plug-in exchange. Their layout is the host's, byte for
// byte, on 32-bit Windows: little-endian integers at fixed offsets, 64-bit values as two
// 32-bit halves with the low half first. The records are reached only through the typed
// views below, never through a struct, so that the layout cannot drift with a compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gzfmt::host {

inline uint32_t LoadU32(const void* record, size_t offset) {
  const auto* p = static_cast<const uint8_t*>(record) + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreU32(void* record, size_t offset, uint32_t value) {
  auto* p = static_cast<uint8_t*>(record) + offset;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

inline uint64_t LoadU64(const void* record, size_t offset) {
  return static_cast<uint64_t>(LoadU32(record, offset)) |
         static_cast<uint64_t>(LoadU32(record, offset + 4)) << 32;
}

inline void StoreU64(void* record, size_t offset, uint64_t value) {
  StoreU32(record, offset, static_cast<uint32_t>(value));
  StoreU32(record, offset + 4, static_cast<uint32_t>(value >> 32));
}

// Copies a zero-terminated string into a fixed field, cutting it to capacity - 1 bytes.
inline void StoreString(void* record, size_t offset, size_t capacity, const char* text) {
  char* field = static_cast<char*>(record) + offset;
  size_t length = std::strlen(text);
  if (length > capacity - 1)
    length = capacity - 1;
  std::memmove(field, text, length);
  field[length] = '\0';
}

// Every item name and path has room for this many bytes, the terminating zero included.
inline constexpr size_t kPathCapacity = 1024;

// The plug-in's self-description, filled by Prepare. At least 128 bytes; the host sets
// the size, and the word at offset 128 exists only in larger records.
class FormatInfoRef {
 public:
  static constexpr size_t kSizeOffset = 0;
  static constexpr size_t kSignatureOffset = 4;
  static constexpr size_t kExtensionsOffset = 84;
  static constexpr size_t kFlagsOffset = 124;
  static constexpr size_t kLargeFlagsOffset = 128;
  static constexpr size_t kMinimumSize = 128;

  explicit FormatInfoRef(void* record) : p_(static_cast<uint8_t*>(record)) {}
  int32_t RecordSize() const { return static_cast<int32_t>(LoadU32(p_, kSizeOffset)); }
  uint8_t* Bytes() const { return p_; }

 private:
  uint8_t* p_;
};

// One archive item as the host lists it; 1140 bytes when the plug-in builds its own. A
// tar entry's name carries the system's separator between its components
// (platform/path_text.h kSeparator: '\' on Windows, '/' on Linux).
class ListItemRef {
 public:
  static constexpr size_t kNameOffset = 0;
  static constexpr size_t kUnpackedSizeOffset = 1104;
  static constexpr size_t kPackedSizeOffset = 1112;
  static constexpr size_t kAttributesOffset = 1120;
  static constexpr size_t kTimeOffset = 1124;
  static constexpr size_t kRecordSize = 1140;

  static constexpr uint32_t kDirectoryAttribute = 0x10;

  explicit ListItemRef(void* record) : p_(static_cast<uint8_t*>(record)) {}

  char* Name() const { return reinterpret_cast<char*>(p_ + kNameOffset); }
  void SetName(const char* name) const { StoreString(p_, kNameOffset, kPathCapacity, name); }

  uint64_t UnpackedSize() const { return LoadU64(p_, kUnpackedSizeOffset); }
  void SetUnpackedSize(uint64_t size) const { StoreU64(p_, kUnpackedSizeOffset, size); }
  uint32_t UnpackedSizeLow() const { return LoadU32(p_, kUnpackedSizeOffset); }
  void SetUnpackedSizeLow(uint32_t size) const { StoreU32(p_, kUnpackedSizeOffset, size); }

  uint64_t PackedSize() const { return LoadU64(p_, kPackedSizeOffset); }
  void SetPackedSize(uint64_t size) const { StoreU64(p_, kPackedSizeOffset, size); }

  uint32_t Attributes() const { return LoadU32(p_, kAttributesOffset); }
  void SetAttributes(uint32_t attributes) const { StoreU32(p_, kAttributesOffset, attributes); }
  bool IsDirectory() const { return (Attributes() & kDirectoryAttribute) != 0; }

  // Last-write time as a FILETIME in UTC.
  uint64_t Time() const { return LoadU64(p_, kTimeOffset); }
  void SetTime(uint64_t filetime) const { StoreU64(p_, kTimeOffset, filetime); }

  void* Record() const { return p_; }

 private:
  uint8_t* p_;
};

// Extra facts about a plain gzip archive, written by GetListItem for the gzip item.
class ArcItemInfoRef {
 public:
  static constexpr size_t kOsNameOffset = 0;
  static constexpr size_t kCommentFlagOffset = 292;
  static constexpr size_t kEncryptedFlagOffset = 296;
  // How much of the record the plug-in's own scratch copy clears.
  static constexpr size_t kScratchSize = 310;
  // Room for the OS name: the field ends where the comment flag begins.
  static constexpr size_t kOsNameCapacity = kCommentFlagOffset;

  explicit ArcItemInfoRef(void* record) : p_(static_cast<uint8_t*>(record)) {}
  void SetOsName(const char* name) const { StoreString(p_, kOsNameOffset, kOsNameCapacity, name); }
  const char* OsName() const { return reinterpret_cast<const char*>(p_ + kOsNameOffset); }
  void SetCommentFlag(bool set) const { StoreU32(p_, kCommentFlagOffset, set ? 1 : 0); }
  void SetEncryptedFlag(bool set) const { StoreU32(p_, kEncryptedFlagOffset, set ? 1 : 0); }

 private:
  uint8_t* p_;
};

// Archive-level facts returned when a listing ends.
class ArcInfoRef {
 public:
  static constexpr size_t kFormatNameOffset = 0;

  explicit ArcInfoRef(void* record) : p_(static_cast<uint8_t*>(record)) {}
  void SetFormatName(const char* name) const {
    std::memcpy(p_ + kFormatNameOffset, name, std::strlen(name) + 1);
  }

 private:
  uint8_t* p_;
};

// The extraction request; read only. Where the plug-in reports the archive path it passes
// the record itself, whose first field is the path.
class ExtractOptionsRef {
 public:
  static constexpr size_t kArchivePathOffset = 0;
  static constexpr size_t kKeepPathsOffset = 1288;
  static constexpr size_t kTestFlagOffset = 1292;
  static constexpr size_t kRecordSize = 1296;

  explicit ExtractOptionsRef(const void* record) : p_(static_cast<const uint8_t*>(record)) {}
  const char* ArchivePath() const { return reinterpret_cast<const char*>(p_ + kArchivePathOffset); }
  bool KeepPaths() const { return LoadU32(p_, kKeepPathsOffset) != 0; }
  bool Testing() const { return LoadU32(p_, kTestFlagOffset) != 0; }
  const void* Record() const { return p_; }

 private:
  const uint8_t* p_;
};

}  // namespace gzfmt::host
