// Shell wildcards for choosing items, and the selection built from them.
#include "fmthost/glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fnmatch.h>
#endif

#include "fmthost/selection.h"
#include "tests/support/system_names.h"

namespace fmthost {
namespace {

using gzfmt::testing::kWindowsNames;
using gzfmt::testing::RecordName;

// The one expected result serves GlobMatch everywhere and, outside Windows, fnmatch and
// ShellPatternMatches too, so a row fits here only if all of them agree on it.
struct GlobCase {
  const char* what;
  const char* pattern;
  const char* text;
  bool matches;
};

// A star crosses '/': in "*.txt" it takes "dir/sub/readme". For "a*b*c" on "aXbYbZc" the first
// star takes "X" and the second must grow to "YbZ" before 'c' fits; without the final 'c' no split
// works. A ']' straight after '[' or '[!' is a member and does not close the set.
const GlobCase kGlobCases[] = {
    {"literal", "notes.txt", "notes.txt", true},
    {"literal differs", "notes.txt", "notes.txz", false},
    {"literal is not a prefix match", "notes", "notes.txt", false},
    {"empty pattern, empty text", "", "", true},
    {"empty pattern, some text", "", "a", false},
    {"star alone", "*", "anything/at/all", true},
    {"star matches empty", "a*", "a", true},
    {"star suffix", "*.txt", "dir/sub/readme.txt", true},
    {"star suffix fails", "*.txt", "readme.txt.gz", false},
    {"star in the middle", "a*z", "abcz", true},
    {"star must back up", "a*b*c", "aXbYbZc", true},
    {"star backs up and fails", "a*b*c", "aXbYbZ", false},
    {"several stars", "**a**", "bab", true},
    {"question mark", "?.c", "x.c", true},
    {"question mark needs a character", "?.c", ".c", false},
    {"question mark matches slash", "a?b", "a/b", true},
    {"set", "[abc].c", "b.c", true},
    {"set misses", "[abc].c", "d.c", false},
    {"range", "file[0-9]", "file7", true},
    {"range misses", "file[0-9]", "filex", false},
    {"negated with !", "[!a]x", "bx", true},
    {"negated with ! misses", "[!a]x", "ax", false},
    {"negated with ^", "[^a]x", "bx", true},
    {"bracket first member", "[]]", "]", true},
    {"negated bracket first member", "[!]]", "]", false},
    {"dash at the end is literal", "[a-]", "-", true},
    {"unclosed bracket is literal", "a[b", "a[b", true},
    {"unclosed bracket needs its bracket", "a[b", "ab", false},
    {"star then set", "*[0-9]", "track12", true},
    {"star then set fails", "*[0-9]", "track", false},
};

class GlobMatchTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatchTest, MatchesLikeTheShell) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(GlobMatch(c.pattern, c.text), c.matches) << c.what;
#if !defined(_WIN32)
  // The platform's own matcher, without escapes, is the control.
  EXPECT_EQ(fnmatch(c.pattern, c.text, FNM_NOESCAPE) == 0, c.matches) << c.what << " (fnmatch)";
  // No pattern in the table holds a backslash, so these rows say nothing about escapes; a doubled
  // backslash appears in kSelectionCases.
  EXPECT_EQ(ShellPatternMatches(c.pattern, c.text), c.matches) << c.what << " (shell)";
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, GlobMatchTest, ::testing::ValuesIn(kGlobCases));

TEST(GlobMatch, HostilePatternEndsQuickly) {
  // Many stars against a long text that almost matches: one back-up point keeps this
  // linear where plain recursion would explode.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // The text has no 'b', so the match can fail only after the stars have been tried against it. No
  // time limit is asserted: a matcher that explodes shows up as a test that does not finish.
  const std::string text(5000, 'a');
  EXPECT_FALSE(GlobMatch(pattern, text));
}

// An expected result may depend on the system, so selected can be set from kWindowsNames, and
// RecordName builds names with the separators the plug-in would list.
struct SelectionCase {
  const char* what;
  std::vector<std::string> patterns;
  std::string name;  // as the plug-in lists it
  bool selected;
};

// A pattern may match the whole name or a directory above it, and a trailing slash on either side
// does not count: "dir/" selects "dir", and "dir" selects "dir/". Directory names must match in
// full, so "di" does not reach into "dir". In the last row the pattern is *\\a.txt once C++ has
// read the literal, and outside Windows its doubled backslash stands for the single one in the
// name.
const SelectionCase kSelectionCases[] = {
    {"no pattern selects all", {}, "any/thing", true},
    {"exact name", {"a.txt"}, "a.txt", true},
    {"other name", {"a.txt"}, "b.txt", false},
    {"tar name with the system's separators", {"dir/a.txt"}, RecordName("dir/a.txt"), true},
    {"directory selects its contents", {"dir"}, RecordName("dir/sub/a.txt"), true},
    {"directory with a trailing slash", {"dir/"}, RecordName("dir/a.txt"), true},
    {"directory itself", {"dir/"}, "dir", true},
    {"a directory name prefix is not a directory", {"di"}, RecordName("dir/a.txt"), false},
    {"wildcard over directories", {"*.txt"}, RecordName("dir/sub/a.txt"), true},
    {"wildcard selects a directory", {"d*"}, RecordName("dir/x.bin"), true},
    {"second pattern", {"x", "*.bin"}, RecordName("dir/x.bin"), true},
    {"stored name ending in a slash", {"dir"}, "dir/", true},
    // On Linux a '\' is part of a name: "dir\a.txt" lies in no directory "dir".
    {"a backslash separates only on Windows", {"dir"}, "dir\\a.txt", kWindowsNames},
    {"a name with a backslash matches itself", {"*\\\\a.txt"}, "dir\\a.txt", !kWindowsNames},
};

class SelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTest, SelectsByNameOrDirectory) {
  const SelectionCase& c = GetParam();
  // Built anew for each case, because a Selection remembers which of its patterns have selected
  // something.
  Selection selection(c.patterns);
  EXPECT_EQ(selection.Selects(c.name), c.selected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionTest, ::testing::ValuesIn(kSelectionCases));

TEST(Selection, NamesThePatternsThatSelectedNothing) {
  Selection selection({"*.txt", "missing", "docs/"});
  EXPECT_TRUE(selection.Selects("a.txt"));
  // This name already matches "*.txt", yet "docs/" must be marked as used too. If Selects stopped
  // at the first pattern that fits, "docs/" would wrongly be reported below.
  EXPECT_TRUE(selection.Selects(RecordName("docs/b.txt")));
  EXPECT_FALSE(selection.Selects("c.bin"));
  // Both "*.txt" and "docs/" selected docs/b.txt; only "missing" stayed unused, and it is
  // reported as typed.
  EXPECT_EQ(selection.Unmatched(), std::vector<std::string>{"missing"});
}

// An empty list selects everything, and that implied choice must not surface as an unused pattern.
TEST(Selection, WithoutPatternsNothingIsUnmatched) {
  Selection selection({});
  EXPECT_TRUE(selection.Selects("x"));
  EXPECT_TRUE(selection.Unmatched().empty());
}

}  // namespace
}  // namespace fmthost
