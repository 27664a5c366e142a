// The command line of fmthost.
#include "fmthost/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fmthost {
namespace {

// The arguments start with the command or an option; the name of the program is not among them.
ParsedCommandLine Parse(const std::vector<const char*>& arguments) {
  return ParseCommandLine(arguments);
}

TEST(CommandLine, ListTakesAnArchive) {
  const ParsedCommandLine parsed = Parse({"list", "a.tgz"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.line.command, Command::kList);
  EXPECT_EQ(parsed.line.archive, "a.tgz");
  EXPECT_TRUE(parsed.line.patterns.empty());
}

TEST(CommandLine, ListTakesSeveralArchivesAndNoPatterns) {
  // Behind "--" a leading dash has no meaning, so "-c.gz" is a third archive and not an option.
  const ParsedCommandLine parsed = Parse({"list", "a.gz", "b.tgz", "--", "-c.gz"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  // The single archive field repeats the first entry of archives, also when the command takes
  // several.
  EXPECT_EQ(parsed.line.archive, "a.gz");
  EXPECT_EQ(parsed.line.archives, (std::vector<std::string>{"a.gz", "b.tgz", "-c.gz"}));
  EXPECT_TRUE(parsed.line.patterns.empty());
}

TEST(CommandLine, TestAndExtractTakeOneArchiveThenPatterns) {
  const ParsedCommandLine parsed = Parse({"test", "a.gz", "b.tgz"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.line.archives, (std::vector<std::string>{"a.gz"}));
  // The same two names that list would read as two archives: for test and extract, the second one
  // is a pattern.
  EXPECT_EQ(parsed.line.patterns, (std::vector<std::string>{"b.tgz"}));
}

TEST(CommandLine, ExtractTakesOptionsAnywhereAndPatterns) {
  // --plugin belongs to no command and may come before it, unlike -C. Of the plain words after the
  // command the first is the archive and the rest are patterns. -f takes no value, so "docs" right
  // after it is a pattern as well.
  const ParsedCommandLine parsed = Parse(
      {"--plugin", "p.so", "extract", "-C", "out", "a.tgz", "--flat", "*.txt", "-f", "docs", "-q"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const CommandLine& line = parsed.line;
  EXPECT_EQ(line.command, Command::kExtract);
  EXPECT_EQ(line.plugin_path, "p.so");
  EXPECT_EQ(line.directory, "out");
  EXPECT_EQ(line.archive, "a.tgz");
  EXPECT_FALSE(line.keep_paths);
  EXPECT_EQ(line.overwrite, OverwriteMode::kAlways);
  EXPECT_TRUE(line.quiet);
  EXPECT_EQ(line.patterns, (std::vector<std::string>{"*.txt", "docs"}));
}

TEST(CommandLine, OptionValuesMayBeJoined) {
  // A short option takes its value directly, as in -Cout, while a long one needs the '=' in
  // between.
  const ParsedCommandLine parsed =
      Parse({"extract", "a.gz", "-Cout", "--plugin=/p/lib.so", "--skip-existing"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.line.directory, "out");
  EXPECT_EQ(parsed.line.plugin_path, "/p/lib.so");
  EXPECT_EQ(parsed.line.overwrite, OverwriteMode::kNever);
  const ParsedCommandLine long_form = Parse({"extract", "a.gz", "--directory=d"});
  ASSERT_TRUE(long_form.ok) << long_form.error;
  EXPECT_EQ(long_form.line.directory, "d");
}

TEST(CommandLine, DefaultsKeepPathsAndAsk) {
  const ParsedCommandLine parsed = Parse({"extract", "a.gz"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.line.keep_paths);
  EXPECT_EQ(parsed.line.overwrite, OverwriteMode::kAsk);
  EXPECT_FALSE(parsed.line.quiet);
  // An empty directory means that none was given; the parser fills in no default.
  EXPECT_TRUE(parsed.line.directory.empty());
}

TEST(CommandLine, DoubleDashEndsOptions) {
  // Both words after "--" look like options. The first becomes the archive and "-q" a pattern,
  // which is why quiet has to remain false.
  const ParsedCommandLine parsed = Parse({"test", "--", "-odd.gz", "-q"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.line.archive, "-odd.gz");
  EXPECT_EQ(parsed.line.patterns, std::vector<std::string>{"-q"});
  EXPECT_FALSE(parsed.line.quiet);
}

// The arguments of one call and the three fields that they decide. The parse has to succeed in
// every row.
struct HelpCase {
  const char* what;
  std::vector<const char*> arguments;
  Command command;
  bool help;
  bool version;
};

// Asking for help lifts the need for an archive: "list --help" parses although "extract" alone is
// refused. A command that is named is still recorded, so help can be given for it, and kNone
// stands for the general help.
const HelpCase kHelpCases[] = {
    {"general help", {"--help"}, Command::kNone, true, false},
    {"short help", {"-h"}, Command::kNone, true, false},
    {"help word", {"help"}, Command::kNone, true, false},
    {"help word with a command", {"help", "extract"}, Command::kExtract, true, false},
    {"command help needs no archive", {"list", "--help"}, Command::kList, true, false},
    {"version", {"--version"}, Command::kNone, false, true},
};

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpTest, AsksForHelpOrVersion) {
  const HelpCase& c = GetParam();
  const ParsedCommandLine parsed = Parse(c.arguments);
  // A failed parse would make the checks below meaningless, so it ends the test and prints the
  // parser's error.
  ASSERT_TRUE(parsed.ok) << c.what << ": " << parsed.error;
  EXPECT_EQ(parsed.line.command, c.command) << c.what;
  EXPECT_EQ(parsed.line.show_help, c.help) << c.what;
  EXPECT_EQ(parsed.line.show_version, c.version) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, HelpTest, ::testing::ValuesIn(kHelpCases));

// Only a part of the message is compared, so the wording around it can change without touching the
// table.
struct RefusedCase {
  const char* what;
  std::vector<const char*> arguments;
  const char* error_part;
};

// The rows keep two kinds of refusal apart: an option that no command knows is "unknown", while
// one that exists but belongs elsewhere "does not apply". "--pluginx" is the former: a long option
// is not matched by its beginning. An option that needs a value and comes last has none to take.
const RefusedCase kRefusedCases[] = {
    {"nothing at all", {}, "no command"},
    {"unknown command", {"unpack", "a.gz"}, "unknown command 'unpack'"},
    {"missing archive", {"extract"}, "needs an archive"},
    {"unknown option", {"list", "a.gz", "--fast"}, "unknown option '--fast'"},
    {"option of another command", {"list", "a.gz", "-f"}, "does not apply to list"},
    {"quiet listing", {"list", "a.gz", "-q"}, "does not apply to list"},
    {"flat test", {"test", "a.gz", "--flat"}, "does not apply to test"},
    {"command option before the command", {"-C", "d", "extract", "a.gz"}, "after a command"},
    {"both overwrite choices", {"extract", "a.gz", "-f", "--skip-existing"}, "exclude each other"},
    {"missing value", {"extract", "a.gz", "-C"}, "needs a value"},
    {"missing plug-in path", {"list", "a.gz", "--plugin"}, "needs a value"},
    {"glued long option", {"list", "a.gz", "--pluginx"}, "unknown option"},
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, RefusesWithAReason) {
  const RefusedCase& c = GetParam();
  const ParsedCommandLine parsed = Parse(c.arguments);
  // Not an assertion, so a command line accepted by mistake also shows, in the next check, that
  // its error text lacks the expected part.
  EXPECT_FALSE(parsed.ok) << c.what;
  EXPECT_NE(parsed.error.find(c.error_part), std::string::npos)
      << c.what << ": got '" << parsed.error << "'";
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedTest, ::testing::ValuesIn(kRefusedCases));

}  // namespace
}  // namespace fmthost
