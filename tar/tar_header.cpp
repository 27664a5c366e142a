#include "tar/tar_header.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace gzfmt::tar {
namespace {

bool IsOctalDigit(uint8_t c) {
  return c >= '0' && c <= '7';
}

// The header's sum both ways: 256 for the checksum field counted as spaces, plus every
// other byte as unsigned, or as signed. A byte of 128 and above counts 256 less signed.
struct Checksums {
  uint32_t over_unsigned = kChecksumFieldAsSpaces;
  int32_t over_signed = kChecksumFieldAsSpaces;
};

Checksums ComputeChecksums(std::span<const uint8_t> block) {
  Checksums sums;
  for (uint32_t i = 0; i < kBlockSize; ++i) {
    if (i >= kChecksumField.offset && i < kChecksumField.offset + kChecksumField.width)
      continue;
    sums.over_unsigned += block[i];
    sums.over_signed += static_cast<int8_t>(block[i]);
  }
  return sums;
}

// The name, to its first zero byte, holds no control characters. Bytes from 128 up are
// letters of some code page and pass.
bool HasPrintableName(std::span<const uint8_t> block) {
  for (uint32_t i = 0; i < kNameField.width && block[i] != 0; ++i) {
    if (block[i] < ' ')
      return false;
  }
  return true;
}

bool InField(uint32_t offset, HeaderField field) {
  return offset >= field.offset && offset < field.offset + field.width;
}

// Mode, uid, gid, size, mtime and checksum hold only what octal fields are written with,
// except that size and mtime may be in base-256 form where the entry reader takes them so
// (GNU tar writes a size of 8 GiB or more, and a time before 1970, that way): a size that
// is not negative, any time.
bool HasOctalNumericFields(std::span<const uint8_t> block) {
  const HeaderBlock header(block.first<kBlockSize>());
  uint64_t size = 0;
  int64_t seconds = 0;
  const bool base256_size = (block[kSizeField.offset] & kBase256Marker) != 0 && header.Size(&size);
  const bool base256_mtime =
      (block[kMtimeField.offset] & kBase256Marker) != 0 && header.Mtime(&seconds);
  const uint32_t end = kChecksumField.offset + kChecksumField.width;
  for (uint32_t i = kModeField.offset; i < end; ++i) {
    if ((base256_size && InField(i, kSizeField)) || (base256_mtime && InField(i, kMtimeField)))
      continue;
    const uint8_t c = block[i];
    if (c != 0 && c != ' ' && !IsOctalDigit(c))
      return false;
  }
  return true;
}

}  // namespace

uint64_t ParseOctal(std::span<const uint8_t> text) {
  const size_t limit = std::min<size_t>(text.size(), kOctalCharacterLimit);
  size_t i = 0;
  while (i < limit && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  uint64_t value = 0;
  for (; i < limit && IsOctalDigit(text[i]); ++i)
    value = value * 8 + static_cast<uint64_t>(text[i] - '0');
  return value;
}

bool ParseBase256(std::span<const uint8_t> field, int64_t* value) {
  if (field.empty() || (field[0] & kBase256Marker) == 0)
    return false;
  // A negative value is read through its complement (~x is -x - 1), so both signs
  // accumulate a magnitude of at most 63 bits; the marker is part of the sign extension
  // of a negative field and drops out of its complement by itself.
  const bool negative = (field[0] & kBase256Negative) != 0;
  const uint8_t flip = negative ? 0xFF : 0x00;
  uint64_t magnitude = static_cast<uint8_t>((field[0] ^ flip) & ~kBase256Marker);
  for (size_t i = 1; i < field.size(); ++i) {
    if (magnitude > (uint64_t{std::numeric_limits<int64_t>::max()} >> 8))
      return false;
    magnitude = (magnitude << 8) | static_cast<uint8_t>(field[i] ^ flip);
  }
  *value = negative ? -static_cast<int64_t>(magnitude) - 1 : static_cast<int64_t>(magnitude);
  return true;
}

bool CheckTarHeader(std::span<const uint8_t> block, bool strict) {
  if (block.size() < kBlockSize)
    return false;
  if (strict && !(HasPrintableName(block) && HasOctalNumericFields(block)))
    return false;
  const uint64_t stored = ParseOctal(block.subspan(kChecksumField.offset));
  const Checksums sums = ComputeChecksums(block);
  // A signed sum below zero matches no octal field.
  return stored == sums.over_unsigned ||
         (sums.over_signed >= 0 && stored == static_cast<uint64_t>(sums.over_signed));
}

std::string_view HeaderBlock::Text(HeaderField field) const {
  const auto* start = reinterpret_cast<const char*>(block_.data() + field.offset);
  const void* zero = std::memchr(start, 0, field.width);
  const size_t length =
      zero == nullptr ? field.width : static_cast<size_t>(static_cast<const char*>(zero) - start);
  return std::string_view(start, length);
}

bool HeaderBlock::SizeIn(HeaderField size_field, uint64_t* size) const {
  const std::span<const uint8_t> field = block_.subspan(size_field.offset, size_field.width);
  if ((field[0] & kBase256Marker) == 0) {
    *size = Number(size_field);
    return true;
  }
  int64_t value = 0;
  if (!ParseBase256(field, &value) || value < 0)
    return false;
  *size = static_cast<uint64_t>(value);
  return true;
}

bool HeaderBlock::Mtime(int64_t* seconds) const {
  const std::span<const uint8_t> field = block_.subspan(kMtimeField.offset, kMtimeField.width);
  if ((field[0] & kBase256Marker) == 0) {
    // C++20 converts to signed modulo 2^64: the octal value keeps its bits.
    *seconds = static_cast<int64_t>(Number(kMtimeField));
    return true;
  }
  if (!ParseBase256(field, seconds)) {
    *seconds = (field[0] & kBase256Negative) != 0 ? std::numeric_limits<int64_t>::min()
                                                  : std::numeric_limits<int64_t>::max();
  }
  return true;
}

bool HeaderBlock::PrefixApplies() const {
  return std::memcmp(block_.data() + kMagicField.offset, kUstarMagic, sizeof(kUstarMagic)) == 0 &&
         block_[kPrefixField.offset] != 0;
}

}  // namespace gzfmt::tar
