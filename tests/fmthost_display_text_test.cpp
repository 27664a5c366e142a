// Escaping of archive-supplied text before it reaches the terminal.
#include "fmthost/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace fmthost {
namespace {

struct EscapeCase {
  const char* what;
  std::string text;
  const char* utf8;  // as shown on a POSIX system
  const char* ansi;  // as shown on Windows
};

const EscapeCase kEscapeCases[] = {
    {"plain text is unchanged", "dir/notes.txt", "dir/notes.txt", "dir/notes.txt"},
    {"empty text", "", "", ""},
    {"a forged line and a colour change", "red\x1b[31mX\nfake line.txt",
     "red\\033[31mX\\nfake line.txt", "red\\033[31mX\\nfake line.txt"},
    {"the seven short escapes", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r", "\\a\\b\\t\\n\\v\\f\\r"},
    {"other controls in octal", std::string("\x01\x1f\x7f", 3), "\\001\\037\\177",
     "\\001\\037\\177"},
    {"a zero byte", std::string("a\0b", 3), "a\\000b", "a\\000b"},
    {"a backslash is doubled only where it is not a separator", "a\\b", "a\\\\b", "a\\b"},
    {"valid UTF-8 of two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"a lone lead byte", "caf\xc3", "caf\\303", "caf\xc3"},
    {"a lone continuation byte", "a\x80z", "a\\200z", "a\x80z"},
    {"Latin-1 text is not UTF-8", "\xe9t\xe9", "\\351t\\351", "\xe9t\xe9"},
    {"a cut sequence escapes its lead and keeps what follows", "\xe2\x82z", "\\342\\202z",
     "\xe2\x82z"},
    {"an overlong slash", "\xc0\xaf", "\\300\\257", "\xc0\xaf"},
    {"an overlong three-byte form", "\xe0\x80\xaf", "\\340\\200\\257", "\xe0\x80\xaf"},
    {"a surrogate", "\xed\xa0\x80", "\\355\\240\\200", "\xed\xa0\x80"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200", "\xf4\x90\x80\x80"},
    {"the highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"a C1 control (CSI) is escaped",
     "a\xc2\x9b"
     "31m",
     "a\\302\\23331m",
     "a\xc2\x9b"
     "31m"},
    {"the first character past C1 is kept", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
};

class EscapeForDisplayTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForDisplayTest, EscapesWhatATerminalWouldObey) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(EscapeForDisplay(c.text, DisplayEncoding::kUtf8), c.utf8) << c.what;
  EXPECT_EQ(EscapeForDisplay(c.text, DisplayEncoding::kAnsi), c.ansi) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapeForDisplayTest, ::testing::ValuesIn(kEscapeCases));

// Names come with the system's own separators and are shown as they are: on Windows a
// '\' separates and stays single; on Linux it is part of the name and is doubled.
TEST(DisplayName, KeepsTheSystemsSeparatorsAndEscapes) {
#if defined(_WIN32)
  EXPECT_EQ(DisplayName("a/b\\c\n"), "a/b\\c\\n");
#else
  EXPECT_EQ(DisplayName("a/b\\c\n"), "a/b\\\\c\\n");
#endif
}

}  // namespace
}  // namespace fmthost
