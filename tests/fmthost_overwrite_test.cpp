// The answers fmthost gives to the plug-in's AskOverwrite question.
#include "fmthost/overwrite.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace fmthost {
namespace {

// Answers questions from a script and records them; an exhausted script is the end of
// the input.
class ScriptedUser {
 public:
  // The lines go into a deque because answers are taken from the front, in the order given.
  explicit ScriptedUser(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}

  OverwritePolicy::Prompt Prompt() {
    // The function keeps a pointer to this object, so the user has to outlive the policy that
    // holds the prompt. In the tests it is declared first and destroyed last.
    return [this](const std::string& question) -> std::optional<std::string> {
      // Recorded before looking for an answer, so a question that meets the end of the script
      // counts too.
      questions.push_back(question);
      if (lines_.empty())
        return std::nullopt;
      std::string line = lines_.front();
      lines_.pop_front();
      return line;
    };
  }

  std::vector<std::string> questions;

 private:
  std::deque<std::string> lines_;
};

// DOS times store seconds halved: the low five bits are 15, which stands for 30.
constexpr uint32_t kTime = 0x585D6DAFu;  // 2024-02-29 13:45:30

TEST(OverwritePolicy, AMissingOutputIsWrittenWithoutAQuestion) {
  // The mode governs existing files alone, so even kNever lets a missing one be written.
  for (const OverwriteMode mode :
       {OverwriteMode::kAsk, OverwriteMode::kAlways, OverwriteMode::kNever}) {
    ScriptedUser user({});
    OverwritePolicy policy(mode, /*interactive=*/true, user.Prompt());
    EXPECT_EQ(policy.Decide("new.txt", /*exists=*/false, 5, kTime), kAnswerYes);
    EXPECT_TRUE(user.questions.empty());
  }
}

// A combination of mode and terminal that settles the matter without a question.
struct ModeCase {
  const char* what;
  OverwriteMode mode;
  bool interactive;
  int32_t answer;
  // Set when the policy kept a file on its own account, without the user having said so.
  bool automatic;
};

// kAsk turns into keeping the file when there is nobody to ask. Replacing is not a skip, so both
// -f rows expect automatic to be false.
const ModeCase kModeCases[] = {
    {"-f replaces", OverwriteMode::kAlways, false, kAnswerYes, false},
    {"-f replaces on a terminal too", OverwriteMode::kAlways, true, kAnswerYes, false},
    {"--skip-existing keeps", OverwriteMode::kNever, true, kAnswerNo, true},
    {"no terminal keeps", OverwriteMode::kAsk, false, kAnswerNo, true},
};

class OverwriteModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(OverwriteModeTest, AnExistingOutputFollowsTheModeWithoutAsking) {
  const ModeCase& c = GetParam();
  // The scripted "y" is a trap: a policy that asked where it should keep the file would return yes
  // and leave a recorded question.
  ScriptedUser user({"y"});
  OverwritePolicy policy(c.mode, c.interactive, user.Prompt());
  EXPECT_EQ(policy.Decide("old.txt", /*exists=*/true, 5, kTime), c.answer) << c.what;
  EXPECT_EQ(policy.LastSkipWasAutomatic(), c.automatic) << c.what;
  EXPECT_TRUE(user.questions.empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, OverwriteModeTest, ::testing::ValuesIn(kModeCases));

struct AnswerCase {
  const char* what;
  std::vector<std::string> typed;
  int32_t answer;
  // How many times the user is asked before the matter is settled.
  size_t questions;
};

// Answers are trimmed and compared without regard to case, so "  YES \r" is "yes". Anything
// unclear, the empty line included, leads to another question: "maybe", "" and "n" make three. The
// end of the input has to count as cancel, since asking again could go on forever.
const AnswerCase kAnswerCases[] = {
    {"y", {"y"}, kAnswerYes, 1},
    {"yes, with spaces and capitals", {"  YES \r"}, kAnswerYes, 1},
    {"n", {"n"}, kAnswerNo, 1},
    {"no", {"no"}, kAnswerNo, 1},
    {"c", {"c"}, kAnswerCancel, 1},
    {"cancel", {"Cancel"}, kAnswerCancel, 1},
    {"an unclear answer asks again", {"maybe", "", "n"}, kAnswerNo, 3},
    {"the end of the input cancels", {}, kAnswerCancel, 1},
};

class OverwriteAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(OverwriteAnswerTest, TheUsersAnswerDecides) {
  const AnswerCase& c = GetParam();
  ScriptedUser user(c.typed);
  OverwritePolicy policy(OverwriteMode::kAsk, /*interactive=*/true, user.Prompt());
  EXPECT_EQ(policy.Decide("old.txt", /*exists=*/true, 5, kTime), c.answer) << c.what;
  EXPECT_EQ(user.questions.size(), c.questions) << c.what;
  // A file kept because the user typed "n" is not an automatic skip.
  EXPECT_FALSE(policy.LastSkipWasAutomatic()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, OverwriteAnswerTest, ::testing::ValuesIn(kAnswerCases));

TEST(OverwritePolicy, AllReplacesTheRestWithoutAsking) {
  // "n" settles one file only, so the second file is asked about again; "a" replaces that file and
  // those after it.
  ScriptedUser user({"n", "a"});
  OverwritePolicy policy(OverwriteMode::kAsk, /*interactive=*/true, user.Prompt());
  EXPECT_EQ(policy.Decide("one", true, 1, kTime), kAnswerNo);
  EXPECT_EQ(policy.Decide("two", true, 1, kTime), kAnswerYes);
  // The script is used up by now. A further question would get the end of the input and return
  // cancel, so the yes shows that "a" was remembered.
  EXPECT_EQ(policy.Decide("three", true, 1, kTime), kAnswerYes);
  EXPECT_EQ(policy.Decide("four", true, 1, kTime), kAnswerYes);
  EXPECT_EQ(user.questions.size(), 2u);
}

TEST(OverwritePolicy, TheQuestionNamesTheFileSizeAndTime) {
  ScriptedUser user({"y"});
  OverwritePolicy policy(OverwriteMode::kAsk, /*interactive=*/true, user.Prompt());
  policy.Decide("dir/old.txt", true, 1234, kTime);
  // The assertion guards the index below: without a recorded question there would be no element 0.
  ASSERT_EQ(user.questions.size(), 1u);
  const std::string& question = user.questions[0];
  EXPECT_NE(question.find("dir/old.txt"), std::string::npos) << question;
  EXPECT_NE(question.find("1234 bytes"), std::string::npos) << question;
  // The packed time has to be unpacked for the question, which shows the even second that the
  // format kept.
  EXPECT_NE(question.find("2024-02-29 13:45:30"), std::string::npos) << question;
}

}  // namespace
}  // namespace fmthost
