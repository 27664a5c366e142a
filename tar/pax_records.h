// Pax extended headers: the records of a type 'x' header describe the entry that follows
// it, those of a type 'g' header every later entry until a later 'g' replaces them. Each
// record is "LEN KEY=VALUE\n", LEN counting the whole record in decimal, its own digits
// and the newline included; VALUE may hold any bytes, '=' and newlines too, since LEN
// alone says where it ends.
//
// The data is parsed as it streams past, a piece at a time, and only what the honoured
// keys need is kept: a record of any other key (a comment, an extended attribute, a
// vendor's key) is passed over whatever its length, so the memory an extended header
// takes does not depend on its size.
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
#include "tar/sparse_map.h"

namespace gzfmt::tar {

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

// What the GNU sparse records of an 'x' header say of the entry behind it. GNU tar and
// bsdtar write three versions: 0.0 gives the map as GNU.sparse.offset and
// GNU.sparse.numbytes records in turn, 0.1 as one GNU.sparse.map record, both with the
// real size in GNU.sparse.size; 1.0 (GNU.sparse.major 1, GNU.sparse.minor 0) keeps the
// map at the start of the entry's data and the real size in GNU.sparse.realsize. 0.1 and
// 1.0 give the file's name in GNU.sparse.name, the path being a made-up one. The pairs
// of a map go to the parser's SparseMap as they are read.
struct PaxSparse {
  PaxNumber major;
  PaxNumber minor;
  PaxNumber real_size;
  PaxText name;
  bool has_map = false;        // offset and numbytes, or map, records came
  bool map_malformed = false;  // and they do not make a map

  bool Any() const {
    return major.state != PaxState::kAbsent || minor.state != PaxState::kAbsent ||
           real_size.state != PaxState::kAbsent || name.state != PaxState::kAbsent || has_map;
  }
};

// The honoured keys as one header's records, or the global records in force, leave them.
struct PaxSettings {
  PaxText path;
  PaxText linkpath;
  PaxNumber size;  // never negative when set
  PaxNumber mtime;
  PaxCharset hdrcharset;
  // Only an 'x' header's records describe a sparse entry; a 'g' header's are not kept.
  PaxSparse sparse;

  void Clear() { *this = PaxSettings(); }
  // Takes in the records of a later 'g' header: a key it sets replaces the value held,
  // a key it deletes is dropped, a key it does not name is kept.
  void ReplaceGlobals(const PaxSettings& later);
};

// What parsing one header's records came to. Damage costs only records, never the
// entry: as GNU tar reads them, what the records do not validly say is taken from the
// entry's own header fields.
enum class PaxParseResult : uint8_t {
  kOk,
  // An honoured key had a value that is not valid for it: that record was dropped, the
  // records around it were taken.
  kBadValue,
  // A record's framing is broken (its length does not end it with a newline, runs past
  // the data, or it has no '=' or key): it and every record behind it were dropped, since
  // nothing says where the next one would start. The records before it were taken.
  kBadRecord,
};

// The longest key the parser needs to tell apart ("GNU.sparse.numbytes"), with room to
// spare; a longer key is one it does not honour.
inline constexpr uint32_t kPaxKeyRoom = 24;
// The longest size or mtime value taken. Real ones are at most 30 characters or so (a
// time with nine digits of fraction); a longer one is taken as not valid.
inline constexpr uint32_t kPaxNumberRoom = 64;

// Parses one header's records as its data arrives into settings, a later record for the
// same key replacing an earlier one. It holds one record's key and at most one name's
// worth of its value, whatever the length of the data.
//
// Valid values: size is decimal digits and at most 2^63 - 1; mtime is an optional '-',
// decimal digits, then optionally '.' and more digits, within 64 signed bits. The
// fraction only moves a negative time down to the whole second it lies in (-1.5 is -2):
// the time is kept to the second the moment falls in.
class PaxRecordParser {
 public:
  // sparse_map, when given, takes the pairs of GNU sparse map records (an 'x' header's);
  // without it they are passed over like any record not honoured.
  explicit PaxRecordParser(PaxSettings& settings, SparseMap* sparse_map = nullptr)
      : settings_(settings), sparse_map_(sparse_map) {}
  PaxRecordParser(const PaxRecordParser&) = delete;
  PaxRecordParser& operator=(const PaxRecordParser&) = delete;

  // Takes the next piece of the data.
  void Feed(std::span<const uint8_t> piece);
  // True once the framing broke: nothing later in the data is taken, so the caller may
  // pass over the rest without feeding it.
  bool Stopped() const { return phase_ == Phase::kStopped; }
  // The data has ended (a record left open there is broken); what parsing came to.
  PaxParseResult Finish();

 private:
  enum class Phase : uint8_t { kLength, kKey, kValue, kStopped };
  // Which setting the record being read goes to.
  enum class Slot : uint8_t {
    kNone,
    kPath,
    kLinkpath,
    kSize,
    kMtime,
    kHdrcharset,
    kSparseMajor,
    kSparseMinor,
    kSparseRealSize,
    kSparseName,
    kSparseOffset,
    kSparseNumbytes,
    kSparseMap,
  };

  void BeginValue();
  void EndRecord();
  Slot SlotOfKey() const;
  void EndSparseRecord();

  PaxSettings& settings_;
  SparseMap* sparse_map_;
  // A GNU.sparse.map value is read into the map as it streams past.
  SparseNumberReader map_numbers_{SparseNumberReader::Form::kCommaList, nullptr};
  // A GNU.sparse.offset waiting for its GNU.sparse.numbytes.
  bool have_sparse_offset_ = false;
  uint64_t sparse_offset_ = 0;
  Phase phase_ = Phase::kLength;
  // The record being read: its length as given, and how many of its bytes came so far.
  uint64_t length_ = 0;
  uint64_t taken_ = 0;
  uint32_t digits_ = 0;
  // Its key, as far as it fits (key_size_ counts on past the room).
  char key_[kPaxKeyRoom] = {};
  uint64_t key_size_ = 0;
  Slot slot_ = Slot::kNone;
  // Its value: the first value_room_ bytes kept, value_size_ counting them all.
  char value_[host::kPathCapacity] = {};
  uint64_t value_room_ = 0;
  uint64_t value_size_ = 0;
  bool bad_value_ = false;
};

// Parses data that is all at hand, as PaxRecordParser does it piece by piece.
PaxParseResult ParsePaxRecords(std::span<const uint8_t> data, PaxSettings& settings);

// The value that applies to an entry: its own 'x' record if it has one (a deleted one
// means none), else the global one; null when neither applies.
const PaxText* EffectiveText(const PaxText& local, const PaxText& global);
const int64_t* EffectiveNumber(const PaxNumber& local, const PaxNumber& global);
// Whether the path and linkpath that apply to an entry are marked as bytes, by the same
// rule: its own 'x' record, else the global one.
bool NamesAreBinary(const PaxCharset& local, const PaxCharset& global);

}  // namespace gzfmt::tar
