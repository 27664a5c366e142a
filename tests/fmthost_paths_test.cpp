// Path services of the host: PointToFileName and CreateItemPath.
#include "fmthost/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fmthost/file_system.h"
#include "tests/support/temp_dir.h"

namespace fmthost {
namespace {

struct FileNameCase {
  const char* what;
  const char* path;
  size_t name_offset;
};

const FileNameCase kFileNameCases[] = {
    {"no separator", "file.txt", 0},
    {"slash", "dir/file.txt", 4},
    {"backslash", "dir\\file.txt", 4},
    {"mixed, last one counts", "a\\b/c\\d", 6},
    {"trailing separator gives the empty name", "dir/", 4},
    {"empty path", "", 0},
};

class PointToFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(PointToFileNameTest, PointsIntoTheArgumentAfterTheLastSeparator) {
  const FileNameCase& c = GetParam();
  // The plug-in cuts its own copy of the path at the returned position, so the result
  // must point into the argument, not into a copy.
  EXPECT_EQ(PointToFileName(c.path), c.path + c.name_offset) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PointToFileNameTest, ::testing::ValuesIn(kFileNameCases));

struct LeadingCase {
  const char* what;
  const char* path;
  std::vector<std::string> directories;
};

const LeadingCase kLeadingCases[] = {
    {"a bare name has none", "file", {}},
    {"empty path", "", {}},
    {"one level", "a/file", {"a"}},
    {"tar names use backslashes", "a\\b\\file", {"a", "a\\b"}},
    {"mixed separators", "a/b\\c/file", {"a", "a/b", "a/b\\c"}},
    {"a trailing separator is ignored", "a/b/", {"a"}},
    {"doubled separators count once", "a//b", {"a"}},
    {"the root is not listed", "/x/y", {"/x"}},
};

class LeadingDirectoriesTest : public ::testing::TestWithParam<LeadingCase> {};

TEST_P(LeadingDirectoriesTest, ListsTheDirectoriesAboveTheLastComponent) {
  const LeadingCase& c = GetParam();
  EXPECT_EQ(LeadingDirectories(c.path), c.directories) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, LeadingDirectoriesTest, ::testing::ValuesIn(kLeadingCases));

#if defined(_WIN32)
TEST(LeadingDirectories, SkipsDrivesAndShares) {
  EXPECT_EQ(LeadingDirectories("C:\\a\\b"), std::vector<std::string>{"C:\\a"});
  EXPECT_EQ(LeadingDirectories("C:a\\b"), std::vector<std::string>{"C:a"});
  EXPECT_EQ(LeadingDirectories("\\\\srv\\share\\a\\b"),
            std::vector<std::string>{"\\\\srv\\share\\a"});
}
#endif

// A fresh, empty directory per test, removed afterwards.
class TempDirectory {
 public:
  std::string Path(const std::string& relative) const { return dir_.File(relative); }
  bool IsDirectoryAt(const std::string& relative) const {
    return std::filesystem::is_directory(dir_.Path() / relative);
  }
  bool ExistsAt(const std::string& relative) const {
    return std::filesystem::exists(dir_.Path() / relative);
  }

 private:
  gzfmt::testing::TempDir dir_;
};

TEST(CreateItemPath, CreatesTheLeadingDirectoriesButNotTheItem) {
  TempDirectory temp;
  CreateLeadingDirectories(temp.Path("a\\b/c.txt"));
  EXPECT_TRUE(temp.IsDirectoryAt("a/b"));
  EXPECT_FALSE(temp.ExistsAt("a/b/c.txt"));
}

TEST(CreateItemPath, LeavesADirectoryItemForThePlugInToCreate) {
  TempDirectory temp;
  CreateLeadingDirectories(temp.Path("x/y/"));
  EXPECT_TRUE(temp.IsDirectoryAt("x"));
  EXPECT_FALSE(temp.ExistsAt("x/y"));
}

TEST(CreateItemPath, AcceptsDirectoriesThatExist) {
  TempDirectory temp;
  CreateLeadingDirectories(temp.Path("a/b/one"));
  CreateLeadingDirectories(temp.Path("a/b/c/two"));
  EXPECT_TRUE(temp.IsDirectoryAt("a/b/c"));
}

TEST(CreateDirectories, CreatesTheWholePath) {
  TempDirectory temp;
  EXPECT_TRUE(CreateDirectories(temp.Path("p/q/r")));
  EXPECT_TRUE(temp.IsDirectoryAt("p/q/r"));
  EXPECT_TRUE(CreateDirectories(temp.Path("p/q/r")));  // already there is fine
}

TEST(CreateDirectories, FailsWhereAFileIsInTheWay) {
  TempDirectory temp;
  std::ofstream(temp.Path("f")) << "in the way";
  ASSERT_TRUE(temp.ExistsAt("f"));
  EXPECT_FALSE(CreateDirectories(temp.Path("f/g")));
}

}  // namespace
}  // namespace fmthost
