// Path services of the host: PointToFileName and CreateItemPath.
#include "fmthost/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fmthost/file_system.h"
#include "tests/support/case_name.h"
#include "tests/support/system_names.h"
#include "tests/support/temp_dir.h"

namespace fmthost {
namespace {

using gzfmt::testing::kWindowsNames;

struct FileNameCase {
  const char* what;
  const char* path;
  size_t name_offset;
};

const FileNameCase kFileNameCases[] = {
    {"no separator", "file.txt", 0},
    {"slash", "dir/file.txt", 4},
    // On Linux a '\' is part of the name.
    {"backslash", "dir\\file.txt", kWindowsNames ? 4u : 0u},
    {"mixed, last one counts", "a\\b/c\\d", kWindowsNames ? 6u : 4u},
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
    // Tar names on Windows use backslashes; on Linux a '\' is part of a name.
    {"backslashes", "a\\b\\file",
     kWindowsNames ? std::vector<std::string>{"a", "a\\b"} : std::vector<std::string>{}},
    {"mixed separators", "a/b\\c/file",
     kWindowsNames ? std::vector<std::string>{"a", "a/b", "a/b\\c"}
                   : std::vector<std::string>{"a", "a/b\\c"}},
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
  // On Linux "a\b" is the name of one directory.
  const std::string directory = kWindowsNames ? "a/b" : "a\\b";
  EXPECT_TRUE(temp.IsDirectoryAt(directory));
  EXPECT_FALSE(temp.ExistsAt(directory + "/c.txt"));
  EXPECT_EQ(temp.ExistsAt("a"), kWindowsNames);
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

// CreateItemPath as the plug-in calls it: with a path relative to the destination, the
// current directory, which holds what a test puts there; "outside" lies beside it.
class CreateItemPathInDestination : public ::testing::Test {
 protected:
  std::filesystem::path Dest() const { return dest_; }
  std::filesystem::path Outside() const { return outside_; }
  // Makes a link at dest/name to the directory outside; false where links cannot be made.
  bool LinkOutside(const std::string& name) const {
    std::error_code error;
    std::filesystem::create_directories((dest_ / name).parent_path(), error);
    std::filesystem::create_directory_symlink(outside_, dest_ / name, error);
    return !error && std::filesystem::is_symlink(dest_ / name);
  }
  // Everything outside holds, as relative paths with '/'.
  std::vector<std::string> OutsideHolds() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outside_))
      names.push_back(entry.path().lexically_relative(outside_).generic_string());
    return names;
  }

 private:
  gzfmt::testing::TempDir root_;
  std::filesystem::path dest_ = gzfmt::testing::MadeDirectory(root_.Path() / "dest");
  std::filesystem::path outside_ = gzfmt::testing::MadeDirectory(root_.Path() / "outside");
  gzfmt::testing::ScopedCurrentDirectory in_dest_{dest_};
};

TEST_F(CreateItemPathInDestination, MakesTheMissingDirectoriesOfARelativePath) {
  std::filesystem::create_directory(Dest() / "a");
  CreateLeadingDirectories("a\\b//./c/x");
  // On Linux "a\b" is one directory beside "a".
  const std::filesystem::path made =
      kWindowsNames ? Dest() / "a" / "b" / "c" : Dest() / "a\\b" / "c";
  EXPECT_TRUE(std::filesystem::is_directory(made));
  EXPECT_FALSE(std::filesystem::exists(made / "x"));
  // The way there exists, one more level does not.
  CreateLeadingDirectories(kWindowsNames ? "a/b/c/d/y" : "a\\b/c/d/y");
  EXPECT_TRUE(std::filesystem::is_directory(made / "d"));
}

struct LinkOnTheWay {
  const char* what;
  const char* link;  // in the destination, to the directory outside
  const char* path;  // asked for; "@" stands for the destination's full path
};

class CreateItemPathStopsAtALink : public CreateItemPathInDestination,
                                   public ::testing::WithParamInterface<LinkOnTheWay> {};

// A link planted in the destination would have the directories made wherever it leads.
TEST_P(CreateItemPathStopsAtALink, AndMakesNothingThroughIt) {
  const LinkOnTheWay& row = GetParam();
  if (!LinkOutside(row.link))
    GTEST_SKIP() << "symbolic links cannot be made here";
  std::string path = row.path;
  if (path[0] == '@')
    path = Dest().string() + path.substr(1);
  CreateLeadingDirectories(path);
  EXPECT_EQ(OutsideHolds(), std::vector<std::string>{});
}

const LinkOnTheWay kLinksOnTheWay[] = {
    {"the first directory", "d", "d/a/b/x"},
    {"a directory further down", "a/d", kWindowsNames ? "a\\d\\b\\x" : "a/d/b/x"},
    {"the last directory", "a/b/d", "a/b/d/c/x"},
    {"an absolute path below the destination", "d", "@/d/a/x"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CreateItemPathStopsAtALink, ::testing::ValuesIn(kLinksOnTheWay),
                         gzfmt::testing::CaseName{});

// Above the destination the path is the user's: a link there is taken as the system takes
// it, as one in the destination's own full path must be.
TEST_F(CreateItemPathInDestination, FollowsALinkInAnAbsolutePathOutsideTheDestination) {
  const std::filesystem::path link = Outside().parent_path() / "way";
  std::error_code error;
  std::filesystem::create_directory_symlink(Outside(), link, error);
  if (error)
    GTEST_SKIP() << "symbolic links cannot be made here";
  CreateLeadingDirectories((link / "a" / "x").string());
  EXPECT_EQ(OutsideHolds(), std::vector<std::string>{"a"});
}

// The destination the user names (-C) is taken as the system finds it, links and all.
TEST_F(CreateItemPathInDestination, CreateDirectoriesFollowsALinkTheUserNamed) {
  if (!LinkOutside("d"))
    GTEST_SKIP() << "symbolic links cannot be made here";
  EXPECT_TRUE(CreateDirectories("d/a/b"));
  EXPECT_EQ(OutsideHolds(), (std::vector<std::string>{"a", "a/b"}));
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
