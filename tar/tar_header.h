// The tar header block: reading its fields and deciding whether it is a header at all.
// Every access is bounded by the block, so no field can lead a read outside it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tar/format.h"

namespace gzfmt::tar {

// Reads a numeric field: blanks (spaces, tabs), then octal digits, up to the first other
// character or kOctalCharacterLimit characters, whichever comes first, and never past the
// end of text. Overflow wraps. Text without digits, and the base-256 form whose first byte
// has its top bit set, read as 0.
uint64_t ParseOctal(std::span<const uint8_t> text);

// Reads a size or time field written in GNU's base-256 form: the field's bytes as one
// big-endian two's-complement number, the first byte's top bit being the marker. Bit 6 of
// the first byte is the sign: with it clear (0x80 in practice) the value is the field with
// the marker cleared; with it set (0xFF in practice) the whole field is negative. False,
// with *value untouched, when the field lacks the marker or the value does not fit 64
// signed bits.
bool ParseBase256(std::span<const uint8_t> field, int64_t* value);

// Whether block (its size is the length the caller has) holds a tar header: at least one
// full block and a checksum that matches, summed over unsigned bytes or, as old tars
// wrongly summed them (which GNU tar and Python still accept), over signed ones; the two
// differ only for a block with bytes of 128 and above. Strict mode also wants a
// printable name and only zero bytes, spaces and octal digits in the numeric fields from
// mode to checksum, which rules out most data that merely happens to sum right; a size or
// mtime in the base-256 form that HeaderBlock reads passes too.
bool CheckTarHeader(std::span<const uint8_t> block, bool strict);

// A read-only view of one full header block.
class HeaderBlock {
 public:
  explicit HeaderBlock(std::span<const uint8_t, kBlockSize> block) : block_(block) {}

  // A text field up to its first zero byte, or its full width when it has none.
  std::string_view Text(HeaderField field) const;
  // A numeric field, read from its offset with ParseOctal.
  uint64_t Number(HeaderField field) const { return ParseOctal(block_.subspan(field.offset)); }
  // The size field: octal as Number reads it, or base-256, where a negative value is no
  // size (false).
  bool Size(uint64_t* size) const { return SizeIn(kSizeField, size); }
  // A field that holds a size the way the size field does (the real size of an old GNU
  // sparse header).
  bool SizeIn(HeaderField field, uint64_t* size) const;
  // The mtime field in seconds since 1970: octal as Number reads it (its 64 bits taken
  // as signed), or base-256, which may be negative. A base-256 time beyond 64 bits is
  // taken as the latest (or, negative, the earliest) time there is: a time out of range
  // costs the entry its time, not its place in the archive. Always true.
  bool Mtime(int64_t* seconds) const;
  uint8_t Byte(uint32_t offset) const { return block_[offset]; }
  // count bytes from offset, as they stand (both lie inside the block).
  std::span<const uint8_t> Bytes(uint32_t offset, uint32_t count) const {
    return block_.subspan(offset, count);
  }
  uint8_t TypeFlag() const { return block_[kTypeFlagField.offset]; }

  // The prefix field counts only behind the POSIX magic and when it is not empty.
  bool PrefixApplies() const;

 private:
  std::span<const uint8_t, kBlockSize> block_;
};

}  // namespace gzfmt::tar
