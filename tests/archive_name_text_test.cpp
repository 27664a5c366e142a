// The conversion of archive names into a code page: strict UTF-8, one '_' for each
// character the code page lacks, never a look-alike, never an ASCII byte that was not in
// the name. The shared part is tested with a code page of its own (a small table, with
// entries that a careless encoder could give); on Windows the system's encoder is tested
// with the code pages names are converted to.
#include "platform/archive_name_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "tests/support/case_name.h"

namespace gzfmt::platform {
namespace {

// A code page made for the test: Latin-1 (U+00A0 to U+00FF as the byte of the same value,
// as code page 1252 has them), two double-byte characters, and entries that a faulty
// encoder could give, which the conversion must refuse whatever the encoder says.
class TableEncoder final : public CharacterEncoder {
 public:
  size_t Encode(char32_t code_point,
                std::span<char, kMaxEncodedCharacter> bytes) const noexcept override {
    ++calls;
    std::string encoded;
    if (code_point >= 0xA0 && code_point <= 0xFF)
      encoded = std::string(1, static_cast<char>(code_point));
    else if (code_point == 0x4E2D)  // a CJK character as two bytes, trail above 0x7F
      encoded = "\x92\x86";
    else if (code_point == 0x65E5)  // one whose trail byte is an ASCII letter
      encoded = "\x93\x41";
    else if (code_point == 0x8868)  // one whose trail byte is '\'
      encoded = "\x95\x5C";
    else if (code_point == 0xFF0F)  // best fits: fullwidth solidus, full stop, reverse solidus
      encoded = "/";
    else if (code_point == 0xFF0E)
      encoded = ".";
    else if (code_point == 0xFF3C)
      encoded = "\\";
    else if (code_point == 0x2024)  // one dot leader as a lead byte and a '.'
      encoded = "\x81.";
    else if (code_point == 0x0100)  // longer than its two UTF-8 bytes
      encoded = "\x81\x81\x81";
    else if (code_point == 0x1F600)  // an emoji as four bytes (UTF-8 has four too)
      encoded = "\x90\x90\x90\x90";
    std::memcpy(bytes.data(), encoded.data(), encoded.size());
    return encoded.size();
  }
  mutable int calls = 0;
};

struct ConversionCase {
  const char* what;
  std::string stored;
  bool cut;
  std::string expected;
  bool converted;
};

void PrintTo(const ConversionCase& row, std::ostream* out) {
  *out << row.what;
}

class ConvertUtf8NameTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertUtf8NameTest, GivesTheCodePagesNameOrKeepsTheBytes) {
  const ConversionCase& row = GetParam();
  std::vector<char> name(row.stored.begin(), row.stored.end());
  name.push_back('\0');
  TableEncoder encoder;
  EXPECT_EQ(ConvertUtf8Name(name.data(), row.cut, encoder), row.converted);
  EXPECT_EQ(std::string(name.data()), row.expected);
  // The result is written over the name: it is never longer.
  EXPECT_LE(std::strlen(name.data()), row.stored.size());
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConvertUtf8NameTest,
    ::testing::Values(
        ConversionCase{"ascii_stays", "tree/plain name.txt", false, "tree/plain name.txt", false},
        ConversionCase{"empty_stays", "", false, "", false},
        ConversionCase{"latin_letters_become_their_bytes",
                       "tree/\xC3\xBCn\xC3\xAF"
                       "c\xC3\xB8"
                       "d\xC3\xA9/caf\xC3\xA9.txt",
                       false,
                       "tree/\xFCn\xEF"
                       "c\xF8"
                       "d\xE9/caf\xE9.txt",
                       true},
        ConversionCase{"greek_letters_one_underscore_each", "\xCE\xB1\xCE\xB2\xCE\xB3.txt", false,
                       "___.txt", true},
        ConversionCase{"cjk_mixed_with_a_character_the_table_has",
                       "\xE4\xB8\xAD\xE6\x96\x87/\xE4\xB8\xAD", false, "\x92\x86_/\x92\x86", true},
        ConversionCase{"trail_byte_above_0x40_is_taken", "\xE6\x97\xA5", false, "\x93\x41", true},
        ConversionCase{"trail_byte_backslash_is_an_underscore",
                       "a\xE8\xA1\xA8"
                       "b",
                       false, "a_b", true},
        ConversionCase{"supplementary_plane_is_one_underscore", "x\xF0\x9F\x8E\x89y", false, "x_y",
                       true},
        ConversionCase{"supplementary_plane_the_table_has", "\xF0\x9F\x98\x80", false,
                       "\x90\x90\x90\x90", true},
        ConversionCase{"fullwidth_dots_and_solidus_never_climb",
                       "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8Fx", false, "___x", true},
        ConversionCase{"fullwidth_reverse_solidus_is_no_separator",
                       "a\xEF\xBC\xBC"
                       "b",
                       false, "a_b", true},
        ConversionCase{"an_ascii_trail_that_is_a_dot_is_refused", "\xE2\x80\xA4\xE2\x80\xA4", false,
                       "__", true},
        ConversionCase{"an_encoding_longer_than_utf8_is_refused", "\xC4\x80", false, "_", true},
        ConversionCase{"code_page_bytes_stay", "caf\xE9.txt", false, "caf\xE9.txt", false},
        ConversionCase{"utf8_then_a_stray_byte_stays", "caf\xC3\xA9-\xFF", false,
                       "caf\xC3\xA9-\xFF", false},
        ConversionCase{"lone_continuation_byte_stays",
                       "a\x80"
                       "b",
                       false,
                       "a\x80"
                       "b",
                       false},
        ConversionCase{"overlong_solidus_stays", "\xC0\xAF..", false, "\xC0\xAF..", false},
        ConversionCase{"overlong_three_byte_solidus_stays", "\xE0\x80\xAF", false, "\xE0\x80\xAF",
                       false},
        ConversionCase{"overlong_four_byte_stays", "\xF0\x80\x80\xAF", false, "\xF0\x80\x80\xAF",
                       false},
        ConversionCase{"surrogate_stays", "\xED\xA0\x80x", false, "\xED\xA0\x80x", false},
        ConversionCase{"above_u10ffff_stays", "\xF4\x90\x80\x80", false, "\xF4\x90\x80\x80", false},
        ConversionCase{"lead_byte_f5_stays", "\xF5\x80\x80\x80", false, "\xF5\x80\x80\x80", false},
        ConversionCase{"a_character_cut_short_stays_in_a_whole_name", "caf\xC3", false, "caf\xC3",
                       false},
        ConversionCase{"a_character_cut_short_goes_from_a_cut_name", "caf\xC3\xA9\xE4\xB8", true,
                       "caf\xE9", true},
        ConversionCase{"a_cut_name_is_still_judged_before_its_end", "\xFF\xC3\xA9\xE4\xB8", true,
                       "\xFF\xC3\xA9\xE4\xB8", false},
        ConversionCase{"u_0080_to_u_ffff_edges", "\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", false,
                       "___", true}),
    testing::CaseName{});

TEST(ConvertUtf8Name, AsksTheEncoderNothingForAnAsciiName) {
  TableEncoder encoder;
  char name[] = "tree/a/b/c.txt";
  EXPECT_FALSE(ConvertUtf8Name(name, false, encoder));
  EXPECT_EQ(encoder.calls, 0);
}

// An encoder that answers anything: ASCII bytes, separators, dots, zero bytes, more bytes
// than the character had. Whatever it says, the name keeps the bytes that the path rules
// look at (separators, dots, colons, digits, controls) and gains none of them, and never
// grows. Letters may come as trail bytes of a double-byte character.
class HostileEncoder final : public CharacterEncoder {
 public:
  explicit HostileEncoder(uint32_t seed) : state_(seed) {}
  size_t Encode(char32_t code_point,
                std::span<char, kMaxEncodedCharacter> bytes) const noexcept override {
    const uint32_t draw = Next() ^ static_cast<uint32_t>(code_point);
    const size_t count = draw % (kMaxEncodedCharacter + 2);  // 0 to 5: 5 is past the room
    static constexpr char kTricky[] = {'/', '\\', '.', ':', '\0', 'a', '_'};
    for (size_t i = 0; i < std::min(count, bytes.size()); ++i) {
      const uint32_t pick = Next();
      bytes[i] = pick % 3 == 0 ? kTricky[pick % sizeof(kTricky)] : static_cast<char>(pick >> 8);
    }
    return count;
  }

 private:
  uint32_t Next() const {
    state_ = state_ * 1103515245u + 12345u;
    return state_ >> 8;
  }
  mutable uint32_t state_;
};

// The bytes below 0x40 and the '\\' of a text, in order.
std::string PathSkeleton(std::string_view text) {
  std::string skeleton;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x40 || c == '\\')
      skeleton += c;
  }
  return skeleton;
}

TEST(ConvertUtf8Name, WhateverTheEncoderSaysMakesNoSeparatorOrDotThatWasNotThere) {
  // Pieces that random names are made of: ASCII, whole characters of every length, and
  // sequences that are not UTF-8.
  const std::string pieces[] = {"a",
                                "/",
                                ".",
                                "\\",
                                ":",
                                "\xC3\xA9",
                                "\xCE\xB1",
                                "\xE4\xB8\xAD",
                                "\xEF\xBC\x8F",
                                "\xF0\x9F\x98\x80",
                                "\xC0\xAF",
                                "\xED\xA0\x80",
                                "\xFF",
                                "\x80"};
  uint32_t seed = 1;
  for (int round = 0; round < 5000; ++round) {
    seed = seed * 69069u + 1u;
    std::string stored;
    uint32_t draw = seed;
    for (int i = 0; i < 12; ++i) {
      draw = draw * 69069u + 1u;
      stored += pieces[(draw >> 16) % std::size(pieces)];
    }
    std::vector<char> name(stored.begin(), stored.end());
    name.push_back('\0');
    const bool converted = ConvertUtf8Name(name.data(), (seed & 1) != 0, HostileEncoder(seed));
    const std::string result(name.data());
    ASSERT_LE(result.size(), stored.size()) << round;
    ASSERT_EQ(PathSkeleton(result), PathSkeleton(stored)) << round;
    if (!converted) {
      ASSERT_EQ(result, stored) << round;
    }
  }
}

TEST(ClassifyNameText, TellsAsciiUtf8AndOtherBytesApart) {
  EXPECT_EQ(ClassifyNameText("a/b", false), NameTextKind::kAscii);
  EXPECT_EQ(ClassifyNameText("caf\xC3\xA9", false), NameTextKind::kUtf8);
  EXPECT_EQ(ClassifyNameText("caf\xE9", false), NameTextKind::kNotUtf8);
  EXPECT_EQ(ClassifyNameText("caf\xC3", false), NameTextKind::kNotUtf8);
  EXPECT_EQ(ClassifyNameText("caf\xC3", true), NameTextKind::kUtf8);
}

TEST(NameToSystemCodePage, KeepsAsciiAndOtherBytesOnEverySystem) {
  char ascii[] = "dir\\file.txt";
  NameToSystemCodePage(ascii, false);
  EXPECT_STREQ(ascii, "dir\\file.txt");
  char latin1[] = "caf\xE9";
  NameToSystemCodePage(latin1, false);
  EXPECT_STREQ(latin1, "caf\xE9");
}

#if !defined(_WIN32)
TEST(NameToSystemCodePage, KeepsUtf8BytesOnLinux) {
  char name[] = "caf\xC3\xA9/\xCE\xB1\xEF\xBC\x8F";
  NameToSystemCodePage(name, false);
  EXPECT_STREQ(name, "caf\xC3\xA9/\xCE\xB1\xEF\xBC\x8F");
}
#else
// The system's tables for the code pages names are converted to: single-byte 1252, and the
// double-byte ones, where a character may become two bytes.
struct CodePageCase {
  const char* what;
  uint32_t code_page;
  std::string stored;
  std::string expected;
};

void PrintTo(const CodePageCase& row, std::ostream* out) {
  *out << row.what;
}

class NameToCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(NameToCodePageTest, UsesTheSystemsTableWithoutLookAlikes) {
  const CodePageCase& row = GetParam();
  std::vector<char> name(row.stored.begin(), row.stored.end());
  name.push_back('\0');
  ::SetLastError(ERROR_FILE_EXISTS);
  NameToCodePage(name.data(), false, row.code_page);
  EXPECT_EQ(std::string(name.data()), row.expected);
  // A report made later still finds the error of the call it is about.
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, NameToCodePageTest,
    ::testing::Values(
        CodePageCase{"cp1252_latin", 1252,
                     "tree/\xC3\xBCn\xC3\xAF"
                     "c\xC3\xB8"
                     "d\xC3\xA9",
                     "tree/\xFCn\xEF"
                     "c\xF8"
                     "d\xE9"},
        CodePageCase{"cp1252_euro_sign", 1252, "\xE2\x82\xAC", "\x80"},
        CodePageCase{"cp1252_u0080_is_not_the_euro", 1252, "\xC2\x80", "_"},
        CodePageCase{"cp1252_greek_cjk_emoji", 1252,
                     "\xCE\xB1\xCE\xB2-\xE4\xB8\xAD\xE6\x96\x87-\xF0\x9F\x98\x80", "__-__-_"},
        CodePageCase{"cp1252_fullwidth_look_alikes", 1252,
                     "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8Fx\xEF\xBC\xBCy", "___x_y"},
        CodePageCase{"cp1252_fullwidth_letter_is_no_letter", 1252, "\xEF\xBD\x81", "_"},
        CodePageCase{"cp1252_no_best_fit_for_accented_latin", 1252, "\xC4\x81", "_"},
        CodePageCase{"cp932_japanese", 932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
        CodePageCase{"cp932_trail_byte_backslash", 932, "\xE8\xA1\xA8", "_"},
        CodePageCase{"cp932_fullwidth_stays_fullwidth", 932, "\xEF\xBC\x8E\xEF\xBC\x8F",
                     "\x81\x44\x81\x5E"},
        CodePageCase{"cp936_chinese", 936, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        CodePageCase{"cp949_korean", 949, "\xED\x95\x9C\xEA\xB8\x80", "\xC7\xD1\xB1\xDB"},
        CodePageCase{"cp950_chinese", 950, "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5"},
        CodePageCase{"cp950_emoji", 950, "\xF0\x9F\x98\x80.txt", "_.txt"}),
    testing::CaseName{});

TEST(NameToSystemCodePage, ConvertsIntoTheAnsiCodePageOnWindows) {
  const UINT code_page = ::GetACP();
  char expected[] = "caf\xC3\xA9.txt";
  if (code_page != CP_UTF8)
    NameToCodePage(expected, false, code_page);
  char name[] = "caf\xC3\xA9.txt";
  NameToSystemCodePage(name, false);
  EXPECT_STREQ(name, expected);
  if (code_page == 1252) {
    EXPECT_STREQ(name, "caf\xE9.txt");
  }
}
#endif

}  // namespace
}  // namespace gzfmt::platform
