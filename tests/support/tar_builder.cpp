/*
 * Assembles tar headers and whole archives in memory. Setters write straight into a zero-filled
 * 512-byte block, where a later write to the same bytes wins, and the checksum is worked out on a
 * copy when the header is built, so a builder can be changed and built again. The archive side
 * appends those blocks, data padded to block size and, on request, the closing zeros.
 */
#include "tests/support/tar_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace gzfmt::testing {

TarHeaderBuilder::TarHeaderBuilder() : block_(512, 0) {
  // The explicit length carries the text past its embedded zero, and the split literal keeps "\0"
  // from joining the digits after it into one octal escape.
  Magic(
      std::string_view("ustar\0"
                       "00",
                       8));
  Mode(0644);
  Octal(108, 8, 0);
  Octal(116, 8, 0);
  Size(0);
  Mtime(1700000000);
  Type('0');
}

TarHeaderBuilder& TarHeaderBuilder::Type(char type_flag) {
  block_[156] = static_cast<uint8_t>(type_flag);
  return *this;
}

// Unlike Text, this clears nothing around the bytes; the caller must keep offset plus length
// within 512.
TarHeaderBuilder& TarHeaderBuilder::Raw(size_t offset, std::string_view bytes) {
  std::memcpy(block_.data() + offset, bytes.data(), bytes.size());
  return *this;
}

TarHeaderBuilder& TarHeaderBuilder::Text(size_t offset, size_t width, std::string_view text) {
  // Clearing the whole field first leaves no remains of a longer earlier value and supplies the
  // zeros after a shorter one.
  std::fill(block_.begin() + static_cast<std::ptrdiff_t>(offset),
            block_.begin() + static_cast<std::ptrdiff_t>(offset + width), 0);
  std::memcpy(block_.data() + offset, text.data(), std::min(width, text.size()));
  return *this;
}

TarHeaderBuilder& TarHeaderBuilder::Octal(size_t offset, size_t width, uint64_t value) {
  char digits[32];
  // One byte of the width is left for the terminating zero: 0644 in a field of 8 becomes "0000644"
  // and a zero.
  std::snprintf(digits, sizeof(digits), "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(value));
  return Text(offset, width, digits);
}

TarHeaderBuilder& TarHeaderBuilder::Base256(size_t offset, size_t width, int64_t value) {
  // Sign-extended over the field, then the marker; a positive value keeps bit 6 clear.
  auto bits = static_cast<uint64_t>(value);
  // Fills from the last byte back, shifting in ones for a negative value: -1 gives 0xFF
  // throughout, while 256 ends in 01 00 and starts with 0x80.
  for (size_t i = width; i-- > 0;) {
    block_[offset + i] = static_cast<uint8_t>(bits & 0xFF);
    bits = value < 0 ? (bits >> 8) | (uint64_t{0xFF} << 56) : bits >> 8;
  }
  block_[offset] |= 0x80;
  return *this;
}

std::vector<uint8_t> TarHeaderBuilder::Build() const {
  std::vector<uint8_t> block = block_;
  if (checksum_ == Checksum::kAsSet)
    return block;
  // The sum counts the checksum field itself as eight spaces, so they must be in place before the
  // loop.
  std::memset(block.data() + 148, ' ', 8);
  int64_t sum = 0;
  // The two sums differ only when a byte is 0x80 or more: 0xE9 adds 233 unsigned but -23 signed.
  for (uint8_t byte : block)
    sum += checksum_ == Checksum::kSigned ? static_cast<int8_t>(byte) : byte;
  // The common form: six digits, a zero, a space.
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%06llo", static_cast<unsigned long long>(sum));
  std::memcpy(block.data() + 148, digits, 6);
  block[154] = 0;
  block[155] = ' ';
  return block;
}

std::string PaxRecord(std::string_view key, std::string_view value) {
  const std::string body = " " + std::string(key) + "=" + std::string(value) + "\n";
  // The length's own digits count: grow it until it covers them.
  size_t length = body.size() + 1;
  // A body of 9 bytes starts at 10, but "10" plus the body makes 11, so the length settles at 11.
  while (std::to_string(length).size() + body.size() != length)
    ++length;
  return std::to_string(length) + body;
}

TarArchiveBuilder& TarArchiveBuilder::Add(const TarHeaderBuilder& header, std::string_view data) {
  AddRaw(header.Build());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  // Rounds up the archive's total size: 513 becomes 1024, 1024 stays, and empty data after an
  // aligned header adds nothing.
  bytes_.resize((bytes_.size() + 511) / 512 * 512, 0);
  return *this;
}

TarArchiveBuilder& TarArchiveBuilder::AddRaw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

TarArchiveBuilder& TarArchiveBuilder::End() {
  bytes_.resize(bytes_.size() + 1024, 0);
  return *this;
}

}  // namespace gzfmt::testing
