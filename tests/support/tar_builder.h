// Builders for tar test data: one 512-byte header block at a time, with every field under
// the test's control, and archives made of such headers and their data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gzfmt::testing {

class TarHeaderBuilder {
 public:
  // A plain ustar file header: mode 0644, size 0, a fixed mtime, type '0'.
  TarHeaderBuilder();

  // Text fields take their bytes as given: a text as wide as its field gets no zero.
  TarHeaderBuilder& Name(std::string_view name) { return Text(0, 100, name); }
  TarHeaderBuilder& LinkName(std::string_view name) { return Text(157, 100, name); }
  TarHeaderBuilder& Prefix(std::string_view prefix) { return Text(345, 155, prefix); }
  // The six magic bytes and the two version bytes, e.g. "ustar\0" "00" or "ustar  \0".
  TarHeaderBuilder& Magic(std::string_view magic_and_version) {
    return Text(257, 8, magic_and_version);
  }
  TarHeaderBuilder& Type(char type_flag);

  // Numeric fields in the usual form: zero-padded octal and a terminating zero.
  TarHeaderBuilder& Mode(uint64_t mode) { return Octal(100, 8, mode); }
  TarHeaderBuilder& Size(uint64_t size) { return Octal(124, 12, size); }
  TarHeaderBuilder& Mtime(uint64_t seconds) { return Octal(136, 12, seconds); }
  // Numeric fields in GNU's base-256 form: the value in big-endian two's complement over
  // the field's width, with the top bit of the first byte set as the marker.
  TarHeaderBuilder& SizeBase256(int64_t size) { return Base256(124, 12, size); }
  TarHeaderBuilder& MtimeBase256(int64_t seconds) { return Base256(136, 12, seconds); }

  // Any bytes at any offset, for fields written the unusual way.
  TarHeaderBuilder& Raw(size_t offset, std::string_view bytes);

  // How the checksum is made: over unsigned bytes (right), over signed bytes (the old
  // mistake of some old tars, which readers accept), or not at all (the field is left as
  // set).
  enum class Checksum { kUnsigned, kSigned, kAsSet };
  TarHeaderBuilder& WithChecksum(Checksum checksum) {
    checksum_ = checksum;
    return *this;
  }

  std::vector<uint8_t> Build() const;

 private:
  TarHeaderBuilder& Text(size_t offset, size_t width, std::string_view text);
  TarHeaderBuilder& Octal(size_t offset, size_t width, uint64_t value);
  TarHeaderBuilder& Base256(size_t offset, size_t width, int64_t value);

  std::vector<uint8_t> block_;
  Checksum checksum_ = Checksum::kUnsigned;
};

// One pax record, "LEN KEY=VALUE\n", its length counting its own digits.
std::string PaxRecord(std::string_view key, std::string_view value);

// A tar archive in memory: headers, each followed by its data padded to 512 bytes.
class TarArchiveBuilder {
 public:
  TarArchiveBuilder& Add(const TarHeaderBuilder& header, std::string_view data = {});
  // Bytes as they are: a header made elsewhere, or data without padding.
  TarArchiveBuilder& AddRaw(const std::vector<uint8_t>& bytes);
  // The two zero blocks that end an archive.
  TarArchiveBuilder& End();

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace gzfmt::testing
