#include "plugin/output_names.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace gzfmt::plugin {
namespace {

struct NameCase {
  const char* what;
  const char* stored;
  const char* safe;  // null: refused
};

class SafeOutputNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeOutputNameTest, KeepsTheNameInsideTheDestination) {
  const char* result = SafeOutputName(GetParam().stored);
  if (GetParam().safe == nullptr) {
    EXPECT_EQ(result, nullptr) << "accepted as " << result;
  } else {
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, GetParam().safe);
  }
}

constexpr NameCase kCases[] = {
    {"plain_name", "notes.txt", "notes.txt"},
    {"relative_path", "a/b\\c.txt", "a/b\\c.txt"},
    {"directory_item", "dir/", "dir/"},
    {"absolute_posix", "/etc/x", "etc/x"},
    {"many_leading_separators", "//\\/tmp/x", "tmp/x"},
    {"unc", "\\\\srv\\share\\x", "srv\\share\\x"},
    {"dot_components_stay", "./a/./b", "./a/./b"},
    {"dots_inside_a_name", "a..b/c..", "a..b/c.."},
    {"dot_file", ".profile", ".profile"},
    {"colon_not_at_start", "a/C:b", "a/C:b"},
    {"digit_colon_is_no_drive", "1:x", "1:x"},
    {"parent_at_start", "../x", nullptr},
    {"parent_alone", "..", nullptr},
    {"parent_after_root", "/../x", nullptr},
    {"parent_in_the_middle", "a/../../b", nullptr},
    {"parent_with_backslashes", "a\\..\\b", nullptr},
    {"parent_at_end", "a/..", nullptr},
    {"parent_with_trailing_space", "a/.. /b", nullptr},
    {"three_dots", ".../x", nullptr},
    {"drive_absolute", "C:\\x", nullptr},
    {"drive_relative", "c:x", nullptr},
    {"drive_after_root", "\\D:/x", nullptr},
    {"empty", "", nullptr},
    {"only_separators", "/\\/", nullptr},
    // Windows opens these as devices in any directory; refused everywhere alike.
    {"device_con", "CON", nullptr},
    {"device_nul_lower_case", "nul", nullptr},
    {"device_com1", "COM1", nullptr},
    {"device_lpt9", "dir/LPT9", nullptr},
    {"device_with_extension", "nul.txt", nullptr},
    {"device_with_two_extensions", "a/CON.tar.gz", nullptr},
    {"device_as_a_directory", "aux/x", nullptr},
    {"device_with_trailing_spaces", "Prn  .txt", nullptr},
    {"device_with_a_stream", "con:x", nullptr},
    {"device_console_input", "CONIN$", nullptr},
    {"device_console_output", "sub\\conout$", nullptr},
    // Windows reads the superscripts one to three as port digits: bytes B9, B2 and B3 in
    // code page 1252, C2 B9, C2 B2 and C2 B3 where the code page is UTF-8.
    {"device_com_superscript_one", "COM\xB9", nullptr},
    {"device_com_superscript_two_lower_case", "com\xB2", nullptr},
    {"device_lpt_superscript_three", "dir/LPT\xB3", nullptr},
    {"device_superscript_with_extension", "COM\xB9.txt", nullptr},
    {"device_superscript_as_a_directory", "lpt\xB2\\x", nullptr},
    {"device_superscript_with_trailing_spaces", "LPT\xB9 .log", nullptr},
    {"device_superscript_in_utf8", "COM\xC2\xB9", nullptr},
    {"device_superscript_in_utf8_with_extension", "lpt\xC2\xB3.txt", nullptr},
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

INSTANTIATE_TEST_SUITE_P(Names, SafeOutputNameTest, ::testing::ValuesIn(kCases),
                         testing::CaseName{});

TEST(SafeOutputName, PointsIntoTheStoredName) {
  const char stored[] = "//x/y";
  EXPECT_EQ(SafeOutputName(stored), stored + 2);
}

struct LinkTargetCase {
  const char* what;
  const char* link_directory;
  const char* target;
  const char* resolved;  // null: refused
};

class ResolveLinkTargetTest : public ::testing::TestWithParam<LinkTargetCase> {};

TEST_P(ResolveLinkTargetTest, StaysInsideTheDestination) {
  char resolved[64] = "untouched";
  const bool accepted =
      ResolveLinkTarget(GetParam().link_directory, GetParam().target, resolved, sizeof(resolved));
  if (GetParam().resolved == nullptr) {
    EXPECT_FALSE(accepted) << "accepted as " << resolved;
  } else {
    ASSERT_TRUE(accepted);
    EXPECT_STREQ(resolved, GetParam().resolved);
  }
}

constexpr LinkTargetCase kLinkTargets[] = {
    {"beside_the_link", "sub\\", "f", "sub/f"},
    {"no_link_directory", "", "a/f", "a/f"},
    {"parent_inside", "a\\b\\", "../c/./f", "a/c/f"},
    {"back_to_the_root", "a\\", "..", ""},
    {"dot", "a\\", ".", "a"},
    {"repeated_separators", "", "a//b\\\\c/", "a/b/c"},
    {"leading_separator_is_from_the_root", "sub\\", "/etc/passwd", "etc/passwd"},
    {"climbs_above_the_root", "a\\", "../../x", nullptr},
    {"climbs_from_the_root", "", "../x", nullptr},
    {"climbs_after_going_down", "", "a/../../x", nullptr},
    {"drive", "", "C:\\x", nullptr},
    {"drive_relative", "", "c:x", nullptr},
    {"drive_behind_a_leading_separator", "", "/C:/Windows/win.ini", nullptr},
    {"drive_behind_a_leading_backslash_beside", "sub\\", "\\c:x", nullptr},
    {"drive_reached_by_climbing_back", "k\\", "../L:x", nullptr},
    {"drive_like_component_further_down", "", "a/C:x", "a/C:x"},
    {"unc", "", "\\\\srv\\share", nullptr},
    {"unc_forward", "", "//srv/share", nullptr},
    {"trailing_dots_reach_the_parent", "a\\", ".../x", nullptr},
    {"device", "", "CON", nullptr},
    {"device_with_extension_beside", "a\\", "nul.txt", nullptr},
    {"device_on_the_way", "", "aux/f", nullptr},
    {"device_with_a_superscript_digit", "a\\", "COM\xB2", nullptr},
    {"device_with_a_superscript_digit_in_utf8", "", "d/LPT\xC2\xB9.txt", nullptr},
    {"does_not_fit", "", "0123456789012345678901234567890123456789012345678901234567890123",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Targets, ResolveLinkTargetTest, ::testing::ValuesIn(kLinkTargets),
                         testing::CaseName{});

}  // namespace
}  // namespace gzfmt::plugin
