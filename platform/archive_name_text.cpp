#include "platform/archive_name_text.h"

#include <array>
#include <cstring>

namespace gzfmt::platform {
namespace {

// How one UTF-8 sequence read.
enum class Sequence {
  kCharacter,  // a whole character in its shortest form
  kInvalid,    // not UTF-8: a stray byte, an overlong form, a surrogate, past U+10FFFF
  kCutShort,   // the text ends inside a sequence that was valid so far
};

struct DecodedCharacter {
  Sequence sequence = Sequence::kInvalid;
  size_t length = 0;  // bytes of a whole character
  char32_t code_point = 0;
};

// Decodes the sequence at text, whose first byte is above 0x7F; text ends with a zero.
// The lead byte tells the length and the range of the second byte: that range is what
// keeps out overlong forms (E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and values past
// U+10FFFF (F4 90-BF); C0, C1 and F5 to FF never lead a shortest form.
DecodedCharacter DecodeCharacter(const unsigned char* text) {
  const unsigned char lead = text[0];
  size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0)
      second_low = 0xA0;
    else if (lead == 0xED)
      second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0)
      second_low = 0x90;
    else if (lead == 0xF4)
      second_high = 0x8F;
  } else {
    return {};
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char byte = text[i];
    if (byte == 0)
      return {Sequence::kCutShort, 0, 0};
    const unsigned char low = i == 1 ? second_low : 0x80;
    const unsigned char high = i == 1 ? second_high : 0xBF;
    if (byte < low || byte > high)
      return {};
    code_point = code_point << 6 | (byte & 0x3F);
  }
  return {Sequence::kCharacter, length, code_point};
}

// Whether count bytes from an encoder stand for a character of utf8_length bytes and for
// nothing else in a byte-wise reading: a first byte that no ASCII character has, later
// (trail) bytes that are no separator, dot, colon or control, and no more bytes than the
// UTF-8 form had.
bool IsSafeEncoding(const std::array<char, kMaxEncodedCharacter>& bytes, size_t count,
                    size_t utf8_length) {
  if (count == 0 || count > utf8_length || count > bytes.size())
    return false;
  if (static_cast<unsigned char>(bytes[0]) < 0x80)
    return false;
  for (size_t i = 1; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x40 || byte == '\\')
      return false;
  }
  return true;
}

// The first byte above 0x7F, or the terminating zero.
const unsigned char* SkipAscii(const unsigned char* text) {
  while (*text != 0 && *text < 0x80)
    ++text;
  return text;
}

}  // namespace

NameTextKind ClassifyNameText(const char* text, bool cut) {
  const auto* at = SkipAscii(reinterpret_cast<const unsigned char*>(text));
  if (*at == 0)
    return NameTextKind::kAscii;
  while (*at != 0) {
    if (*at < 0x80) {
      ++at;
      continue;
    }
    const DecodedCharacter character = DecodeCharacter(at);
    if (character.sequence == Sequence::kCutShort)
      return cut ? NameTextKind::kUtf8 : NameTextKind::kNotUtf8;
    if (character.sequence == Sequence::kInvalid)
      return NameTextKind::kNotUtf8;
    at += character.length;
  }
  return NameTextKind::kUtf8;
}

bool ConvertUtf8Name(char* name, bool cut, const CharacterEncoder& encoder) {
  if (ClassifyNameText(name, cut) != NameTextKind::kUtf8)
    return false;
  auto* const text = reinterpret_cast<unsigned char*>(name);
  // The ASCII start stays where it is.
  size_t read = static_cast<size_t>(SkipAscii(text) - text);
  // Never past read: each character is written in at most as many bytes as it was read
  // from, and only after it was read.
  size_t written = read;
  while (text[read] != 0) {
    if (text[read] < 0x80) {
      text[written++] = text[read++];
      continue;
    }
    const DecodedCharacter character = DecodeCharacter(text + read);
    // Classified as UTF-8, so only a cut name's last character can be short.
    if (character.sequence != Sequence::kCharacter)
      break;
    read += character.length;
    std::array<char, kMaxEncodedCharacter> bytes{};
    const size_t count = encoder.Encode(character.code_point, bytes);
    if (IsSafeEncoding(bytes, count, character.length)) {
      std::memcpy(text + written, bytes.data(), count);
      written += count;
    } else {
      text[written++] = '_';
    }
  }
  text[written] = 0;
  return true;
}

}  // namespace gzfmt::platform
