#include "fmthost/display_text.h"

#include <cstdint>

namespace fmthost {
namespace {

void AppendOctal(uint8_t byte, std::string* out) {
  out->push_back('\\');
  out->push_back(static_cast<char>('0' + ((byte >> 6) & 7)));
  out->push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
  out->push_back(static_cast<char>('0' + (byte & 7)));
}

// The letter of a control character's short escape, or 0 when it has none.
char ShortEscape(uint8_t byte) {
  switch (byte) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    default:
      return 0;
  }
}

void AppendControl(uint8_t byte, std::string* out) {
  if (const char letter = ShortEscape(byte)) {
    out->push_back('\\');
    out->push_back(letter);
  } else {
    AppendOctal(byte, out);
  }
}

bool IsControl(uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

bool IsContinuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of text (2 to 4), or 0 when
// none starts there: a stray continuation byte, an overlong form, a surrogate, a value
// above U+10FFFF, or a sequence cut short.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  // The range the second byte must fall in; it is narrower than a continuation byte's
  // exactly where overlong forms, surrogates and values past U+10FFFF would begin.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high)
    return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i)))
      return 0;
  }
  return length;
}

// U+0080..U+009F, encoded as C2 80..C2 9F.
bool IsC1Control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<uint8_t>(sequence[0]) == 0xC2 &&
         static_cast<uint8_t>(sequence[1]) <= 0x9F;
}

}  // namespace

std::string EscapeForDisplay(std::string_view text, DisplayEncoding encoding) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (IsControl(byte)) {
      AppendControl(byte, &out);
      ++i;
    } else if (byte == '\\' && encoding == DisplayEncoding::kUtf8) {
      out += "\\\\";
      ++i;
    } else if (byte < 0x80 || encoding == DisplayEncoding::kAnsi) {
      out.push_back(static_cast<char>(byte));
      ++i;
    } else if (const size_t length = Utf8SequenceLength(text.substr(i))) {
      const std::string_view sequence = text.substr(i, length);
      if (IsC1Control(sequence)) {
        for (const char c : sequence)
          AppendOctal(static_cast<uint8_t>(c), &out);
      } else {
        out += sequence;
      }
      i += length;
    } else {
      // Only the byte that cannot start a sequence is escaped; the next one may.
      AppendOctal(byte, &out);
      ++i;
    }
  }
  return out;
}

}  // namespace fmthost
