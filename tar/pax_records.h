// Pax extended headers: the records of a type 'x' header describe the entry that follows
// it, those of a type 'g' header every later entry until a later 'g' replaces them. Each
// record is "LEN KEY=VALUE\n", LEN counting the whole record in decimal, its own digits
// and the newline included; VALUE may hold any bytes, '=' and newlines too, since LEN
// alone says where it ends.
//
// The reader honours five keys and skips every other one (after checking its syntax):
//   path        the entry's name, in place of the name field, prefix and GNU long name
//   linkpath    a link's target, in place of the link-name field and GNU long link
//   size        the data length and unpacked size, decimal, at most 2^63 - 1
//   mtime       seconds since 1970 in decimal, maybe negative, maybe with a fraction
//   hdrcharset  how path and linkpath are encoded: UTF-8 unless it says otherwise
// A record with an empty value deletes the key: in a 'g' header the global setting goes,
// in an 'x' header the entry falls back to its own header fields for it.
#pragma once

#include <cstdint>
#include <span>

#include "host/records.h"

namespace gzfmt::tar {

// A pax header's data is read into memory whole; a header with more data than this is
// taken as a bad archive rather than a reason to allocate without bound.
inline constexpr uint32_t kPaxDataLimit = 1024 * 1024;

// What records say about one key: nothing, a value, or that the key is deleted.
enum class PaxState : uint8_t { kAbsent, kSet, kDeleted };

// A text value, cut to the name capacity (1023 bytes and a zero) when it is longer.
struct PaxText {
  PaxState state = PaxState::kAbsent;
  // False when the value was longer than 1023 bytes: value holds only its start, which
  // is not the name the archive gives and must not be used as one.
  bool fits = true;
  char value[host::kPathCapacity] = {};
};

struct PaxNumber {
  PaxState state = PaxState::kAbsent;
  int64_t value = 0;
};

// The value of hdrcharset that says path and linkpath are UTF-8, which they are without
// the record too. Any other value ("BINARY" is the one writers use) marks them as bytes
// of no known character set: they are names as stored, never converted.
inline constexpr char kPaxCharsetUtf8[] = "ISO-IR 10646 2000 UTF-8";

struct PaxCharset {
  PaxState state = PaxState::kAbsent;
  bool binary = false;  // when set: path and linkpath are bytes, not UTF-8
};

// The honoured keys as one header's records, or the global records in force, leave them.
struct PaxSettings {
  PaxText path;
  PaxText linkpath;
  PaxNumber size;  // never negative when set
  PaxNumber mtime;
  PaxCharset hdrcharset;

  void Clear() { *this = PaxSettings(); }
  // Takes in the records of a later 'g' header: a key it sets replaces the value held,
  // a key it deletes is dropped, a key it does not name is kept.
  void ReplaceGlobals(const PaxSettings& later);
};

enum class PaxParseResult : uint8_t {
  kOk,
  kBadRecord,  // a record's syntax is broken or an honoured value is not valid
};

// Parses the whole of data as records into settings, a later record for the same key
// replacing an earlier one. On kBadRecord settings may hold part of the records.
//
// Valid values: size is decimal digits and at most 2^63 - 1; mtime is an optional '-',
// decimal digits, then optionally '.' and more digits, within 64 signed bits. The
// fraction only moves a negative time down to the whole second it lies in (-1.5 is -2):
// the time is kept to the second the moment falls in.
PaxParseResult ParsePaxRecords(std::span<const uint8_t> data, PaxSettings& settings);

// The value that applies to an entry: its own 'x' record if it has one (a deleted one
// means none), else the global one; null when neither applies.
const PaxText* EffectiveText(const PaxText& local, const PaxText& global);
const int64_t* EffectiveNumber(const PaxNumber& local, const PaxNumber& global);
// Whether the path and linkpath that apply to an entry are marked as bytes, by the same
// rule: its own 'x' record, else the global one.
bool NamesAreBinary(const PaxCharset& local, const PaxCharset& global);

}  // namespace gzfmt::tar
