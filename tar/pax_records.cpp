#include "tar/pax_records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace gzfmt::tar {
namespace {

constexpr uint64_t kInt64Max = std::numeric_limits<int64_t>::max();

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the decimal digits at the start of text into *value and returns how many there
// were; 0 when there are none or the value would pass limit.
size_t ParseDecimal(std::string_view text, uint64_t limit, uint64_t* value) {
  uint64_t result = 0;
  size_t i = 0;
  for (; i < text.size() && IsDecimalDigit(text[i]); ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    if (digit > limit || result > (limit - digit) / 10)
      return 0;
    result = result * 10 + digit;
  }
  *value = result;
  return i;
}

bool ParseSize(std::string_view text, int64_t* size) {
  uint64_t value = 0;
  if (text.empty() || ParseDecimal(text, kInt64Max, &value) != text.size())
    return false;
  *size = static_cast<int64_t>(value);
  return true;
}

bool ParseTime(std::string_view text, int64_t* seconds) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative)
    text.remove_prefix(1);
  uint64_t magnitude = 0;
  // One more than the largest positive value is the most negative one.
  const size_t digits = ParseDecimal(text, negative ? kInt64Max + 1 : kInt64Max, &magnitude);
  if (digits == 0)
    return false;
  std::string_view fraction = text.substr(digits);
  bool below_the_second = false;
  if (!fraction.empty()) {
    if (fraction.front() != '.' || fraction.size() == 1)
      return false;
    fraction.remove_prefix(1);
    for (char c : fraction) {
      if (!IsDecimalDigit(c))
        return false;
      below_the_second = below_the_second || c != '0';
    }
  }
  if (negative && below_the_second)
    ++magnitude;  // -1.5 lies in the second that starts at -2
  if (magnitude > (negative ? kInt64Max + 1 : kInt64Max))
    return false;
  // Negating in unsigned arithmetic reaches -2^63 without a signed overflow.
  *seconds = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
  return true;
}

// A record's length counts from its first byte; no data a header can carry comes near
// this, so a longer length is broken framing, and the count cannot overflow.
constexpr uint64_t kRecordLengthLimit = uint64_t{1} << 62;

// Whether the key read (size bytes, of which the first kPaxKeyRoom are kept) is name.
bool IsKey(const char* key, uint64_t size, std::string_view name) {
  return size == name.size() && std::string_view(key, name.size()) == name;
}

}  // namespace

void PaxSettings::ReplaceGlobals(const PaxSettings& later) {
  auto take_text = [](PaxText& held, const PaxText& given) {
    if (given.state == PaxState::kSet)
      held = given;
    else if (given.state == PaxState::kDeleted)
      held = PaxText();
  };
  auto take_number = [](PaxNumber& held, const PaxNumber& given) {
    if (given.state == PaxState::kSet)
      held = given;
    else if (given.state == PaxState::kDeleted)
      held = PaxNumber();
  };
  take_text(path, later.path);
  take_text(linkpath, later.linkpath);
  take_number(size, later.size);
  take_number(mtime, later.mtime);
  if (later.hdrcharset.state == PaxState::kSet)
    hdrcharset = later.hdrcharset;
  else if (later.hdrcharset.state == PaxState::kDeleted)
    hdrcharset = PaxCharset();
}

void PaxRecordParser::Feed(std::span<const uint8_t> piece) {
  size_t i = 0;
  while (i < piece.size() && phase_ != Phase::kStopped) {
    switch (phase_) {
      case Phase::kLength: {
        // "LEN ": decimal digits and one space. The length must cover at least its own
        // digits, the space, a one-byte key, '=' and the newline.
        const char c = static_cast<char>(piece[i++]);
        ++taken_;
        if (IsDecimalDigit(c)) {
          length_ = length_ * 10 + static_cast<uint64_t>(c - '0');
          ++digits_;
          if (length_ > kRecordLengthLimit)
            phase_ = Phase::kStopped;
        } else if (c == ' ' && digits_ > 0 && length_ >= digits_ + 4) {
          phase_ = Phase::kKey;
        } else {
          phase_ = Phase::kStopped;
        }
        break;
      }
      case Phase::kKey: {
        // The key ends at the first '=', which must come before the record's last byte.
        if (taken_ + 1 == length_) {
          phase_ = Phase::kStopped;
          break;
        }
        const char c = static_cast<char>(piece[i++]);
        ++taken_;
        if (c != '=') {
          if (key_size_ < kPaxKeyRoom)
            key_[key_size_] = c;
          ++key_size_;
        } else if (key_size_ == 0) {
          phase_ = Phase::kStopped;
        } else {
          BeginValue();
        }
        break;
      }
      case Phase::kValue: {
        // Every byte up to the last one is the value; the last one must be the newline.
        const uint64_t left = length_ - 1 - taken_;
        if (left == 0) {
          ++taken_;
          if (piece[i++] != '\n') {
            phase_ = Phase::kStopped;
            break;
          }
          EndRecord();
          break;
        }
        const size_t count = static_cast<size_t>(std::min<uint64_t>(left, piece.size() - i));
        if (slot_ == Slot::kSparseMap)
          map_numbers_.Feed(piece.subspan(i, count));
        if (value_size_ < value_room_) {
          const size_t kept =
              static_cast<size_t>(std::min<uint64_t>(count, value_room_ - value_size_));
          std::memcpy(value_ + value_size_, piece.data() + i, kept);
        }
        value_size_ += count;
        taken_ += count;
        i += count;
        break;
      }
      case Phase::kStopped:
        break;
    }
  }
}

PaxRecordParser::Slot PaxRecordParser::SlotOfKey() const {
  struct Key {
    std::string_view name;
    Slot slot;
    bool sparse;
  };
  static constexpr Key kKeys[] = {
      {"path", Slot::kPath, false},
      {"linkpath", Slot::kLinkpath, false},
      {"size", Slot::kSize, false},
      {"mtime", Slot::kMtime, false},
      {"hdrcharset", Slot::kHdrcharset, false},
      {"GNU.sparse.major", Slot::kSparseMajor, true},
      {"GNU.sparse.minor", Slot::kSparseMinor, true},
      {"GNU.sparse.realsize", Slot::kSparseRealSize, true},
      {"GNU.sparse.size", Slot::kSparseRealSize, true},
      {"GNU.sparse.name", Slot::kSparseName, true},
      {"GNU.sparse.offset", Slot::kSparseOffset, true},
      {"GNU.sparse.numbytes", Slot::kSparseNumbytes, true},
      {"GNU.sparse.map", Slot::kSparseMap, true},
  };
  for (const Key& key : kKeys) {
    if (IsKey(key_, key_size_, key.name))
      return key.sparse && sparse_map_ == nullptr ? Slot::kNone : key.slot;
  }
  return Slot::kNone;
}

void PaxRecordParser::BeginValue() {
  phase_ = Phase::kValue;
  slot_ = SlotOfKey();
  // A text keeps one byte more than a name holds, to tell one that fits from one that
  // does not; a number keeps what a valid one can need. Other values, and a map, which
  // goes into the map as it comes, are not kept.
  const bool text = slot_ == Slot::kPath || slot_ == Slot::kLinkpath || slot_ == Slot::kSparseName;
  value_room_ = text                                                ? sizeof(value_) - 1
                : slot_ == Slot::kNone || slot_ == Slot::kSparseMap ? 0
                                                                    : kPaxNumberRoom;
  value_size_ = 0;
  if (slot_ == Slot::kSparseMap) {
    // A later map replaces an earlier one, as a later record of any key does.
    sparse_map_->Clear();
    map_numbers_ = SparseNumberReader(SparseNumberReader::Form::kCommaList, sparse_map_);
  }
}

void PaxRecordParser::EndSparseRecord() {
  PaxSparse& sparse = settings_.sparse;
  const std::string_view value(value_, static_cast<size_t>(std::min(value_size_, value_room_)));
  int64_t number = 0;
  const bool is_number = value_size_ <= value_room_ && ParseSize(value, &number);
  switch (slot_) {
    case Slot::kSparseMajor:
    case Slot::kSparseMinor:
    case Slot::kSparseRealSize: {
      PaxNumber& field = slot_ == Slot::kSparseMajor   ? sparse.major
                         : slot_ == Slot::kSparseMinor ? sparse.minor
                                                       : sparse.real_size;
      if (is_number)
        field = PaxNumber{PaxState::kSet, number};
      else
        bad_value_ = true;
      break;
    }
    case Slot::kSparseName: {
      const size_t length = static_cast<size_t>(std::min<uint64_t>(value_size_, value_room_));
      std::memcpy(sparse.name.value, value_, length);
      sparse.name.value[length] = '\0';
      sparse.name.fits = value_size_ <= value_room_;
      sparse.name.state = value_size_ == 0 ? PaxState::kDeleted : PaxState::kSet;
      break;
    }
    case Slot::kSparseOffset:
      // Each offset waits for its length; two in a row, or one that is no number, leave
      // the map without a pair it should have.
      sparse.has_map = true;
      sparse.map_malformed = sparse.map_malformed || !is_number || have_sparse_offset_;
      have_sparse_offset_ = true;
      sparse_offset_ = static_cast<uint64_t>(number);
      break;
    case Slot::kSparseNumbytes:
      sparse.has_map = true;
      sparse.map_malformed = sparse.map_malformed || !is_number || !have_sparse_offset_ ||
                             !sparse_map_->Append(sparse_offset_, static_cast<uint64_t>(number));
      have_sparse_offset_ = false;
      break;
    case Slot::kSparseMap:
      sparse.has_map = true;
      sparse.map_malformed = map_numbers_.Finish() != SparseMapRead::kDone;
      break;
    default:
      break;
  }
}

void PaxRecordParser::EndRecord() {
  PaxText* text = slot_ == Slot::kPath       ? &settings_.path
                  : slot_ == Slot::kLinkpath ? &settings_.linkpath
                                             : nullptr;
  PaxNumber* number = slot_ == Slot::kSize    ? &settings_.size
                      : slot_ == Slot::kMtime ? &settings_.mtime
                                              : nullptr;
  if (text != nullptr) {
    if (value_size_ == 0) {
      *text = PaxText{PaxState::kDeleted, true, {}};
    } else {
      // The value may hold a zero byte; the text ends there, as a name does.
      const size_t length = static_cast<size_t>(std::min<uint64_t>(value_size_, value_room_));
      std::memcpy(text->value, value_, length);
      text->value[length] = '\0';
      text->fits = value_size_ <= value_room_;
      text->state = PaxState::kSet;
    }
  } else if (slot_ >= Slot::kSparseMajor) {
    EndSparseRecord();
  } else if (slot_ == Slot::kHdrcharset) {
    // Only UTF-8's own name keeps the names text; a longer value is some other set.
    const std::string_view value(value_, static_cast<size_t>(std::min(value_size_, value_room_)));
    settings_.hdrcharset =
        value_size_ == 0
            ? PaxCharset{PaxState::kDeleted, false}
            : PaxCharset{PaxState::kSet,
                         value_size_ > value_room_ || value != std::string_view(kPaxCharsetUtf8)};
  } else if (number != nullptr) {
    int64_t parsed = 0;
    const std::string_view value(value_, static_cast<size_t>(std::min(value_size_, value_room_)));
    if (value_size_ == 0) {
      *number = PaxNumber{PaxState::kDeleted, 0};
    } else if (value_size_ <= value_room_ &&
               (slot_ == Slot::kSize ? ParseSize(value, &parsed) : ParseTime(value, &parsed))) {
      *number = PaxNumber{PaxState::kSet, parsed};
    } else {
      bad_value_ = true;  // the record goes; an earlier one for the key stands
    }
  }
  phase_ = Phase::kLength;
  length_ = 0;
  taken_ = 0;
  digits_ = 0;
  key_size_ = 0;
  slot_ = Slot::kNone;
}

PaxParseResult PaxRecordParser::Finish() {
  // A map whose last offset has no length, or whose records broke off, is no map.
  if (have_sparse_offset_)
    settings_.sparse.map_malformed = true;
  // A record still open when the data ends ran past it.
  if (phase_ != Phase::kLength || taken_ != 0) {
    if (slot_ == Slot::kSparseMap || slot_ == Slot::kSparseOffset ||
        slot_ == Slot::kSparseNumbytes) {
      settings_.sparse.map_malformed = true;
    }
    phase_ = Phase::kStopped;
    return PaxParseResult::kBadRecord;
  }
  return bad_value_ ? PaxParseResult::kBadValue : PaxParseResult::kOk;
}

PaxParseResult ParsePaxRecords(std::span<const uint8_t> data, PaxSettings& settings) {
  PaxRecordParser parser(settings);
  parser.Feed(data);
  return parser.Finish();
}

const PaxText* EffectiveText(const PaxText& local, const PaxText& global) {
  if (local.state != PaxState::kAbsent)
    return local.state == PaxState::kSet ? &local : nullptr;
  return global.state == PaxState::kSet ? &global : nullptr;
}

const int64_t* EffectiveNumber(const PaxNumber& local, const PaxNumber& global) {
  if (local.state != PaxState::kAbsent)
    return local.state == PaxState::kSet ? &local.value : nullptr;
  return global.state == PaxState::kSet ? &global.value : nullptr;
}

bool NamesAreBinary(const PaxCharset& local, const PaxCharset& global) {
  if (local.state != PaxState::kAbsent)
    return local.state == PaxState::kSet && local.binary;
  return global.state == PaxState::kSet && global.binary;
}

}  // namespace gzfmt::tar
