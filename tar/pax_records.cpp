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

void SetText(PaxText& text, std::string_view value) {
  const size_t length = std::min(value.size(), sizeof(text.value) - 1);
  std::memcpy(text.value, value.data(), length);
  text.value[length] = '\0';
  text.fits = length == value.size();
  text.state = PaxState::kSet;
}

// Applies one record's key and value; false when an honoured key has a value that is
// not valid for it.
bool ApplyRecord(std::string_view key, std::string_view value, PaxSettings& settings) {
  if (key == "hdrcharset") {
    settings.hdrcharset =
        value.empty() ? PaxCharset{PaxState::kDeleted, false}
                      : PaxCharset{PaxState::kSet, value != std::string_view(kPaxCharsetUtf8)};
    return true;
  }
  PaxText* text = key == "path" ? &settings.path : key == "linkpath" ? &settings.linkpath : nullptr;
  PaxNumber* number = key == "size" ? &settings.size : key == "mtime" ? &settings.mtime : nullptr;
  if (text == nullptr && number == nullptr)
    return true;
  if (value.empty()) {
    if (text != nullptr)
      *text = PaxText{PaxState::kDeleted, {}};
    else
      *number = PaxNumber{PaxState::kDeleted, 0};
    return true;
  }
  if (text != nullptr) {
    SetText(*text, value);
    return true;
  }
  int64_t parsed = 0;
  if (!(number == &settings.size ? ParseSize(value, &parsed) : ParseTime(value, &parsed)))
    return false;
  *number = PaxNumber{PaxState::kSet, parsed};
  return true;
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

PaxParseResult ParsePaxRecords(std::span<const uint8_t> data, PaxSettings& settings) {
  std::string_view rest(reinterpret_cast<const char*>(data.data()), data.size());
  while (!rest.empty()) {
    // "LEN ": the length counts from the record's first byte and must cover at least
    // its own digits, the space, a one-byte key, '=' and the newline.
    uint64_t length = 0;
    const size_t digits = ParseDecimal(rest, rest.size(), &length);
    if (digits == 0 || length < digits + 4 || rest[digits] != ' ')
      return PaxParseResult::kBadRecord;
    const std::string_view record = rest.substr(0, static_cast<size_t>(length));
    if (record.back() != '\n')
      return PaxParseResult::kBadRecord;
    // "KEY=VALUE" between the space and the newline; the key ends at the first '='.
    const std::string_view body = record.substr(digits + 1, record.size() - digits - 2);
    const size_t equals = body.find('=');
    if (equals == 0 || equals == std::string_view::npos)
      return PaxParseResult::kBadRecord;
    if (!ApplyRecord(body.substr(0, equals), body.substr(equals + 1), settings))
      return PaxParseResult::kBadRecord;
    rest.remove_prefix(record.size());
  }
  return PaxParseResult::kOk;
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
