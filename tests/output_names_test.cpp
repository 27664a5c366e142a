/*
 * Checks, row by row, that a stored name or a link target either comes out as a path below the
 * destination or is refused. SafeOutputName answers with a pointer or null, ResolveLinkTarget with
 * a bool and text in the caller's buffer, and one helper for each turns a null expectation into a
 * check for refusal. Rows that hold on every system carry one expected result. The others carry
 * one for Windows and one for Linux, and testing::kWindowsNames picks between them, so one run
 * checks a single column of those tables.
 */
#include "plugin/output_names.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/system_names.h"

namespace gzfmt::plugin {
namespace {

// An accepted name keeps its spelling apart from the leading separators: "./a/./b" stays as it is,
// while "/etc/x" becomes "etc/x". A name with nothing left after them, such as "///", is refused
// just like the empty one.
struct NameCase {
  const char* what;
  const char* stored;
  const char* safe;  // null: refused
};

void ExpectSafeName(const char* stored, const char* safe) {
  const char* result = SafeOutputName(stored);
  if (safe == nullptr) {
    // The message is built only when the check fails, and then result is not null, so it can be
    // printed as text.
    EXPECT_EQ(result, nullptr) << "accepted as " << result;
  } else {
    // ASSERT returns from this helper alone, not from the test that called it, and gtest allows it
    // here because the helper returns void.
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, safe);
  }
}

class SafeOutputNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeOutputNameTest, KeepsTheNameInsideTheDestination) {
  ExpectSafeName(GetParam().stored, GetParam().safe);
}

// Names that read the same on every system.
constexpr NameCase kCases[] = {
    {"plain_name", "notes.txt", "notes.txt"},
    {"relative_path", "a/b\\c.txt", "a/b\\c.txt"},
    {"directory_item", "dir/", "dir/"},
    {"absolute_posix", "/etc/x", "etc/x"},
    {"dot_components_stay", "./a/./b", "./a/./b"},
    {"dots_inside_a_name", "a..b/c..", "a..b/c.."},
    {"dot_file", ".profile", ".profile"},
    {"colon_not_at_start", "a/C:b", "a/C:b"},
    {"digit_colon_is_no_drive", "1:x", "1:x"},
    {"parent_at_start", "../x", nullptr},
    {"parent_alone", "..", nullptr},
    {"parent_after_root", "/../x", nullptr},
    {"parent_in_the_middle", "a/../../b", nullptr},
    {"parent_at_end", "a/..", nullptr},
    {"empty", "", nullptr},
    {"only_slashes", "///", nullptr},
    {"superscript_four_is_a_file", "COM\xC2\xB4", "COM\xC2\xB4"},
    {"superscript_fraction_is_a_file", "LPT\xBC", "LPT\xBC"},
    {"superscript_after_a_digit_is_a_file", "COM1\xB9", "COM1\xB9"},
    {"two_superscripts_are_a_file", "COM\xB9\xB2", "COM\xB9\xB2"},
    {"utf8_lead_byte_alone_is_a_file", "COM\xC2", "COM\xC2"},
    {"superscript_without_a_port_is_a_file", "CON\xB9", "CON\xB9"},
    {"com0_is_a_file", "COM0", "COM0"},
    {"com10_is_a_file", "COM10", "COM10"},
    {"device_prefix_is_a_file", "console.txt", "console.txt"},
    {"device_after_a_dot_is_a_file", "x.nul", "x.nul"},
    {"device_with_a_leading_space_is_a_file", " nul", " nul"},
};

// The test body runs once for each row. gtest needs the generated names to be unique within one
// instantiation, so a new row needs its own text in its first field.
INSTANTIATE_TEST_SUITE_P(Names, SafeOutputNameTest, ::testing::ValuesIn(kCases),
                         testing::CaseName{});

// Names that Windows reads otherwise than Linux: there '\' separates as '/' does, "C:"
// is a drive, a component of dots and spaces with two dots reaches the parent, and
// devices have names. On Linux all of that is an ordinary name, written as stored.
struct SystemNameCase {
  const char* what;
  const char* stored;
  const char* on_windows;  // null: refused
  const char* on_linux;    // null: refused
};

class SystemSafeOutputNameTest : public ::testing::TestWithParam<SystemNameCase> {};

TEST_P(SystemSafeOutputNameTest, KeepsTheNameInsideTheDestinationAsTheSystemReadsIt) {
  const SystemNameCase& c = GetParam();
  // Both columns go through the same helper, so null means refused on either system, and a change
  // to the rules for one system must leave the other column passing.
  ExpectSafeName(c.stored, testing::kWindowsNames ? c.on_windows : c.on_linux);
}

// The first row shows the two ways of reading separators. Its stored text is //\/tmp/x: Windows
// drops all four leading characters and keeps "tmp/x", while Linux drops the two slashes and stops
// at the backslash, which belongs to a name there. Drives are looked for behind the leading
// separators, so "/D:/x" is refused on Windows even though it does not start with the letter.
// Further down, as in "a/C:b" of the table above, a colon is accepted on both.
constexpr SystemNameCase kSystemCases[] = {
    {"many_leading_separators", "//\\/tmp/x", "tmp/x", "\\/tmp/x"},
    {"unc", "\\\\srv\\share\\x", "srv\\share\\x", "\\\\srv\\share\\x"},
    {"parent_with_backslashes", "a\\..\\b", nullptr, "a\\..\\b"},
    {"parent_behind_a_backslash", "\\..", nullptr, "\\.."},
    {"backslash_parent_with_slashes_around", "a/..\\../b", nullptr, "a/..\\../b"},
    {"only_separators", "/\\/", nullptr, "\\/"},
    {"parent_with_trailing_space", "a/.. /b", nullptr, "a/.. /b"},
    {"three_dots", ".../x", nullptr, ".../x"},
    {"drive_absolute", "C:\\x", nullptr, "C:\\x"},
    {"drive_relative", "c:x", nullptr, "c:x"},
    {"drive_after_root", "\\D:/x", nullptr, "\\D:/x"},
    {"drive_after_a_slash", "/D:/x", nullptr, "D:/x"},
    // Windows opens these as devices in any directory; Linux has no such names.
    {"device_con", "CON", nullptr, "CON"},
    {"device_nul_lower_case", "nul", nullptr, "nul"},
    {"device_aux_source_file", "drivers/i2c/aux.c", nullptr, "drivers/i2c/aux.c"},
    {"device_con_header", "con.h", nullptr, "con.h"},
    {"device_com1", "COM1", nullptr, "COM1"},
    {"device_lpt9", "dir/LPT9", nullptr, "dir/LPT9"},
    {"device_prn", "/Prn", nullptr, "Prn"},
    {"device_with_extension", "nul.txt", nullptr, "nul.txt"},
    {"device_with_two_extensions", "a/CON.tar.gz", nullptr, "a/CON.tar.gz"},
    {"device_as_a_directory", "nul/x", nullptr, "nul/x"},
    {"device_with_trailing_spaces", "Prn  .txt", nullptr, "Prn  .txt"},
    {"device_with_a_stream", "con:x", nullptr, "con:x"},
    {"device_console_input", "CONIN$", nullptr, "CONIN$"},
    {"device_console_input_lower_case", "a/conin$.log", nullptr, "a/conin$.log"},
    {"device_console_output", "sub\\conout$", nullptr, "sub\\conout$"},
    {"device_console_output_as_a_directory", "CONOUT$/x", nullptr, "CONOUT$/x"},
    // Windows reads the superscripts one to three as port digits: bytes B9, B2 and B3 in
    // code page 1252, C2 B9, C2 B2 and C2 B3 where the code page is UTF-8.
    {"device_com_superscript_one", "COM\xB9", nullptr, "COM\xB9"},
    {"device_com_superscript_two_lower_case", "com\xB2", nullptr, "com\xB2"},
    {"device_lpt_superscript_three", "dir/LPT\xB3", nullptr, "dir/LPT\xB3"},
    {"device_superscript_with_extension", "COM\xB9.txt", nullptr, "COM\xB9.txt"},
    {"device_superscript_as_a_directory", "lpt\xB2\\x", nullptr, "lpt\xB2\\x"},
    {"device_superscript_with_trailing_spaces", "LPT\xB9 .log", nullptr, "LPT\xB9 .log"},
    {"device_superscript_in_utf8", "COM\xC2\xB9", nullptr, "COM\xC2\xB9"},
    {"device_superscript_in_utf8_with_extension", "lpt\xC2\xB3.txt", nullptr, "lpt\xC2\xB3.txt"},
    {"device_superscript_two_in_utf8_as_a_directory", "Com\xC2\xB2/x", nullptr, "Com\xC2\xB2/x"},
};

INSTANTIATE_TEST_SUITE_P(Names, SystemSafeOutputNameTest, ::testing::ValuesIn(kSystemCases),
                         testing::CaseName{});

TEST(SafeOutputName, PointsIntoTheStoredName) {
  const char stored[] = "//x/y";
  // This compares addresses, not text: the two slashes are skipped by moving the pointer, so the
  // result is stored + 2. The caller must therefore keep the stored name alive for as long as it
  // uses the result.
  EXPECT_EQ(SafeOutputName(stored), stored + 2);
}

// An empty resolved text is not a refusal: ".." from "a/" ends at the destination itself and is
// accepted as "". Only null stands for a refused target.
struct LinkTargetCase {
  const char* what;
  const char* link_directory;
  const char* target;
  const char* resolved;  // null: refused
};

void ExpectResolved(const char* link_directory, const char* target, const char* expected) {
  // The starting text gives the failure message below something terminated to print, and makes a
  // call that accepts without writing fail the comparison. The size matters too: the
  // "does_not_fit" target has 64 characters, which with the closing zero need 65 bytes, so it must
  // be refused and not cut.
  char resolved[64] = "untouched";
  const bool accepted = ResolveLinkTarget(link_directory, target, resolved, sizeof(resolved));
  if (expected == nullptr) {
    EXPECT_FALSE(accepted) << "accepted as " << resolved;
  } else {
    ASSERT_TRUE(accepted);
    EXPECT_STREQ(resolved, expected);
  }
}

class ResolveLinkTargetTest : public ::testing::TestWithParam<LinkTargetCase> {};

// Components are resolved one at a time from the link's directory. For "a/b/" and "../c/./f", the
// ".." takes away b, c is added, "." adds nothing and f follows, which gives "a/c/f". A ".." with
// nothing left to take away refuses the target, even if it went down first, as in "a/../../x".
TEST_P(ResolveLinkTargetTest, StaysInsideTheDestination) {
  ExpectResolved(GetParam().link_directory, GetParam().target, GetParam().resolved);
}

// Targets that read the same on every system.
constexpr LinkTargetCase kLinkTargets[] = {
    {"beside_the_link", "sub/", "f", "sub/f"},
    {"no_link_directory", "", "a/f", "a/f"},
    {"parent_inside", "a/b/", "../c/./f", "a/c/f"},
    {"back_to_the_root", "a/", "..", ""},
    {"dot", "a/", ".", "a"},
    {"repeated_slashes", "", "a//b//c/", "a/b/c"},
    {"leading_separator_is_from_the_root", "sub/", "/etc/passwd", "etc/passwd"},
    {"climbs_above_the_root", "a/", "../../x", nullptr},
    {"climbs_from_the_root", "", "../x", nullptr},
    {"climbs_after_going_down", "", "a/../../x", nullptr},
    {"drive_like_component_further_down", "", "a/C:x", "a/C:x"},
    {"does_not_fit", "", "0123456789012345678901234567890123456789012345678901234567890123",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Targets, ResolveLinkTargetTest, ::testing::ValuesIn(kLinkTargets),
                         testing::CaseName{});

// Targets that Windows reads otherwise than Linux (see SystemNameCase).
struct SystemLinkTargetCase {
  const char* what;
  // Given with its closing separator, or empty for a link that lies directly in the destination.
  const char* link_directory;
  const char* target;
  const char* on_windows;  // null: refused
  const char* on_linux;    // null: refused
};

class SystemResolveLinkTargetTest : public ::testing::TestWithParam<SystemLinkTargetCase> {};

TEST_P(SystemResolveLinkTargetTest, StaysInsideTheDestinationAsTheSystemReadsIt) {
  const SystemLinkTargetCase& c = GetParam();
  ExpectResolved(c.link_directory, c.target, testing::kWindowsNames ? c.on_windows : c.on_linux);
}

// How the directory splits matters as much as the target. "a\b\" is two components on Windows, so
// "../c/./f" leaves "a/c/f", but it is a single name on Linux, where the same climb leaves "c/f".
// The drive rule applies to the resolved path: "../L:x" from "k/" comes to "L:x", which Windows
// refuses. One leading separator means the destination's root, whereas two, as in "//srv/share",
// are refused on Windows and count as one on Linux.
constexpr SystemLinkTargetCase kSystemLinkTargets[] = {
    {"beside_a_backslash_directory", "sub\\", "f", "sub/f", "sub\\/f"},
    {"parent_inside_backslashes", "a\\b\\", "../c/./f", "a/c/f", "c/f"},
    {"backslash_parent_is_a_name_on_linux", "", "a\\..\\f", "f", "a\\..\\f"},
    {"backslash_parent_climbs_only_on_windows", "", "..\\x", nullptr, "..\\x"},
    {"repeated_separators", "", "a//b\\\\c/", "a/b/c", "a/b\\\\c"},
    {"leading_backslash", "sub/", "\\etc\\passwd", "etc/passwd", "sub/\\etc\\passwd"},
    {"drive", "", "C:\\x", nullptr, "C:\\x"},
    {"drive_relative", "", "c:x", nullptr, "c:x"},
    {"drive_behind_a_leading_separator", "", "/C:/Windows/win.ini", nullptr, "C:/Windows/win.ini"},
    {"drive_behind_a_leading_backslash_beside", "sub\\", "\\c:x", nullptr, "sub\\/\\c:x"},
    {"drive_reached_by_climbing_back", "k/", "../L:x", nullptr, "L:x"},
    {"unc", "", "\\\\srv\\share", nullptr, "\\\\srv\\share"},
    {"unc_forward", "", "//srv/share", nullptr, "srv/share"},
    {"trailing_dots_reach_the_parent", "a/", ".../x", nullptr, "a/.../x"},
    {"device", "", "CON", nullptr, "CON"},
    {"device_with_extension_beside", "a/", "nul.txt", nullptr, "a/nul.txt"},
    {"device_on_the_way", "", "aux/f", nullptr, "aux/f"},
    {"device_console_output", "", "d/CONOUT$", nullptr, "d/CONOUT$"},
    {"device_with_a_superscript_digit", "a/", "COM\xB2", nullptr, "a/COM\xB2"},
    {"device_with_a_superscript_digit_in_utf8", "", "d/LPT\xC2\xB9.txt", nullptr,
     "d/LPT\xC2\xB9.txt"},
};

INSTANTIATE_TEST_SUITE_P(Targets, SystemResolveLinkTargetTest,
                         ::testing::ValuesIn(kSystemLinkTargets), testing::CaseName{});

}  // namespace
}  // namespace gzfmt::plugin
