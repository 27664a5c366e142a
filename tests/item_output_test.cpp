/*
 * Runs ItemOutput through its life, from ChooseName and PrepareWay to Open, File().Write and
 * Finish, against a fake host and real files. The steps are called in that order, and a test stops
 * early where it needs a refusal or an unfinished output. Results are read in two places: what is
 * on disk once the output has gone out of scope, and which calls the fake host recorded. Relative
 * names work because the fixture makes a temporary directory current before the test body runs.
 */
#include "plugin/item_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gzip/archive_reader.h"
#include "host/host.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

// One output made in a fresh directory, through the fake host, with no archive open.
class ItemOutputFixture {
 protected:
  ItemOutputFixture() : in_dir_(dir_.Path()) { host_.CopyServices(fake_.Table()); }

  // Declaration order matters, since members are built from top to bottom: guard_ takes reader_,
  // and in_dir_ takes the path of dir_. Destruction runs the other way, so in_dir_ goes before the
  // directory it points at.
  testing::FakeHost fake_;
  host::Host host_;
  gzip::ArchiveReader reader_;
  OutputGuard guard_{reader_};
  testing::TempDir dir_;
  testing::ScopedCurrentDirectory in_dir_;
};

struct KeepCase {
  const char* what;
  bool remove_after_failed_input;
  bool cancelled;
  bool input_failed;
  bool kept;
};

class ItemOutputKeepTest : public ItemOutputFixture, public ::testing::TestWithParam<KeepCase> {};

// Finish keeps the output or leaves it to the guard, which removes it when it goes away.
TEST_P(ItemOutputKeepTest, KeepsTheOutputOnlyWhenTheRulesSaySo) {
  const KeepCase& row = GetParam();
  fake_.cancel_after_polls = row.cancelled ? 0 : -1;
  {
    // The inner block ends the output's life before the disk is checked. The guard is a fixture
    // member and lives on, so a removal has to happen by the end of this block, not at the end of
    // the test.
    ItemOutput output(host_, guard_, {.remove_after_failed_input = row.remove_after_failed_input});
    ASSERT_TRUE(output.ChooseName("out.txt", "out.txt", /*testing=*/false, /*name_fits=*/true));
    ASSERT_TRUE(output.PrepareWay(3, 0, /*ask_overwrite=*/true, /*makes_directory=*/false));
    ASSERT_TRUE(output.Open());
    ASSERT_EQ(output.File().Write("abc", 3), 3u);
    output.Finish(0, row.input_failed);
    // Until it goes away the file is there either way.
    EXPECT_TRUE(std::filesystem::exists("out.txt"));
  }
  EXPECT_EQ(std::filesystem::exists("out.txt"), row.kept);
  if (row.kept) {
    EXPECT_EQ(std::filesystem::file_size("out.txt"), 3u);
  }
  // Neither a cancel nor a failed input makes the output itself show an error, even when the file
  // is removed.
  EXPECT_TRUE(fake_.Errors().empty());
}

// A failed input removes the file only with the first flag set: false, false, true keeps it, while
// true, false, true removes it. A cancel removes it with either value of that flag.
constexpr KeepCase kKeepCases[] = {
    {"finished_is_kept", false, false, false, true},
    {"cancelled_is_removed", false, true, false, false},
    {"failed_input_is_kept_without_the_rule", false, false, true, true},
    {"failed_input_is_removed_under_the_rule", true, false, true, false},
    {"finished_is_kept_under_the_rule", true, false, false, true},
    {"cancelled_is_removed_under_the_rule", true, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, ItemOutputKeepTest, ::testing::ValuesIn(kKeepCases),
                         testing::CaseName{});

class ItemOutputTest : public ItemOutputFixture, public ::testing::Test {};

TEST_F(ItemOutputTest, AnOpenedOutputThatIsNeverFinishedIsRemoved) {
  {
    ItemOutput output(host_, guard_, {});
    ASSERT_TRUE(output.ChooseName("partial", "partial", false, true));
    ASSERT_TRUE(output.PrepareWay(0, 0, true, false));
    ASSERT_TRUE(output.Open());
    ASSERT_TRUE(std::filesystem::exists("partial"));
  }
  EXPECT_FALSE(std::filesystem::exists("partial"));
}

// A directory already holds the name, so Open fails after PrepareWay has agreed. Cleanup may
// remove only what this output opened itself, or the directory would be lost.
TEST_F(ItemOutputTest, AnOutputThatCouldNotBeOpenedLeavesWhatStoodThereAlone) {
  std::filesystem::create_directory("taken");
  {
    ItemOutput output(host_, guard_, {});
    ASSERT_TRUE(output.ChooseName("taken", "taken", false, true));
    ASSERT_TRUE(output.PrepareWay(0, 0, true, false));
    EXPECT_FALSE(output.Open());
  }
  EXPECT_TRUE(std::filesystem::is_directory("taken"));
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(10,taken)"});
}

struct AnswerCase {
  const char* what;
  int32_t answer;
  bool cancel_answer_cancels_operation;
  bool goes_on;
  bool cancels;
};

class ItemOutputAnswerTest : public ItemOutputFixture,
                             public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ItemOutputAnswerTest, ActsOnTheOverwriteAnswer) {
  const AnswerCase& row = GetParam();
  fake_.overwrite_answer = row.answer;
  ItemOutput output(host_, guard_,
                    {.cancel_answer_cancels_operation = row.cancel_answer_cancels_operation});
  ASSERT_TRUE(output.ChooseName("a.txt", "a.txt", false, true));
  // No a.txt exists in the fresh directory, yet the host's answer still decides whether the way is
  // prepared.
  EXPECT_EQ(output.PrepareWay(0, 0, true, false), row.goes_on);
  EXPECT_EQ(fake_.CallsNamed({"CancelOperation"}).size(), row.cancels ? 1u : 0u);
  EXPECT_EQ(fake_.CallsNamed({"CreateItemPath"}).size(), row.goes_on ? 1u : 0u);
}

// With the flag set, 'C' stops and gives one CancelOperation call; without it, 'C' stops with
// none. 'N' has the flag set too and still cancels nothing.
constexpr AnswerCase kAnswerCases[] = {
    {"yes_goes_on", 'Y', true, true, false},
    {"no_stops_quietly", 'N', true, false, false},
    {"cancel_cancels_under_the_rule", 'C', true, false, true},
    {"cancel_only_stops_without_it", 'C', false, false, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, ItemOutputAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         testing::CaseName{});

TEST_F(ItemOutputTest, ANameThatDidNotFitIsRefusedUnderItsStoredName) {
  ItemOutput output(host_, guard_, {});
  EXPECT_FALSE(output.ChooseName("cut", "stored/cut", false, /*name_fits=*/false));
  // The two names differ so that the report shows which was used. Comparing the whole call list
  // also proves that no item name was shown.
  EXPECT_EQ(fake_.CallsWithoutDataTraffic(), std::vector<std::string>{"ShowError(10,stored/cut)"});
}

// The name passes although name_fits is false and it climbs out of the directory.
TEST_F(ItemOutputTest, TestingTakesTheNameAsItIsAndShowsIt) {
  ItemOutput output(host_, guard_, {});
  ASSERT_TRUE(output.ChooseName("../x", "../x", /*testing=*/true, false));
  EXPECT_STREQ(output.Name(), "../x");
  EXPECT_EQ(fake_.CallsWithoutDataTraffic(), std::vector<std::string>{"ShowItemName(1,../x)"});
}

}  // namespace
}  // namespace gzfmt::plugin
