// Listings of compressed tar archives made by real archivers (GNU tar in its gnu, ustar
// and posix formats, bsdtar, Python's tarfile), checked against an independent walk of
// their raw headers. The archives and their recipe are in tests/data/tar_listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/codes.h"
#include "host/records.h"
#include "platform/platform.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/listed_time.h"
#include "tests/support/plugin_library.h"
#include "tests/support/raw_tar_walk.h"
#include "tests/support/system_name.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_reader_harness.h"
#include "tests/support/temp_dir.h"

namespace gzfmt {
namespace {

using host::ListItemRef;
using testing::ListedTime;

// What a listing shows of one entry.
struct ListedEntry {
  std::string name;
  uint64_t size = 0;
  uint64_t time = 0;
  bool directory = false;

  bool operator==(const ListedEntry&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ListedEntry& entry) {
    return out << "{" << entry.name << ", " << entry.size << ", " << entry.time << ", "
               << (entry.directory ? "dir" : "file") << "}";
  }
};

std::string FixturePath(const std::string& name) {
  return std::string(GZFMT_TEST_DATA_DIR) + "/tar_listing/" + name;
}

std::vector<ListedEntry> ExpectedListing(const std::vector<uint8_t>& tar) {
  std::vector<ListedEntry> listing;
  for (const testing::RawTarEntry& raw : testing::RawTarWalk(tar))
    listing.push_back({raw.name, raw.size, ListedTime(raw.mtime), raw.directory});
  return listing;
}

ListedEntry ToListed(ListItemRef item) {
  return {item.Name(), item.UnpackedSize(), item.Time(), item.IsDirectory()};
}

struct Archive {
  const char* file;
  // Names the listing must show beyond those of every archive: those too long for the
  // header fields, which each archiver keeps its own way (ustar cannot keep some).
  std::vector<std::string> also_listed;
};

void PrintTo(const Archive& archive, std::ostream* out) {
  *out << archive.file;
}

const std::string kDeepFile =
    testing::RecordName("tree/" + std::string(60, 'd') + "/" + std::string(50, 'e') + "/file.txt");
const std::string kLongBase = testing::RecordName("tree/" + std::string(110, 'n'));
const std::string kLongTargetLink = testing::RecordName("tree/long-target-link");

class TarListingTest : public ::testing::TestWithParam<Archive> {
 protected:
  // The names expected are the archive's as this system lists them (ListedName).
  void SetUp() override {
    if (!testing::SystemNamesModelled())
      GTEST_SKIP() << "expects the ANSI code page 1252, not " << testing::SystemCodePage();
  }

  testing::FakeHost fake_;
};

// The walk itself must see what the tree holds, so that agreeing with it means something.
TEST_P(TarListingTest, IndependentWalkSeesTheFixtureTree) {
  const std::vector<ListedEntry> expected =
      ExpectedListing(testing::Gunzip(FixturePath(GetParam().file)));
  auto find = [&](const std::string& name) -> const ListedEntry* {
    for (const ListedEntry& entry : expected) {
      if (entry.name == name || entry.name == testing::RecordName(name))
        return &entry;
    }
    return nullptr;
  };
  ASSERT_NE(find("tree"), nullptr);
  EXPECT_TRUE(find("tree")->directory);
  ASSERT_NE(find("tree/dir/sub/nested.txt"), nullptr);
  EXPECT_EQ(find("tree/dir/sub/nested.txt")->size, 7u);
  EXPECT_EQ(find("tree/dir/sub/nested.txt")->time, ListedTime(1600000000));
  ASSERT_NE(find("tree/big.bin"), nullptr);
  EXPECT_EQ(find("tree/big.bin")->size, 300000u);
  ASSERT_NE(find("tree/empty"), nullptr);
  EXPECT_EQ(find("tree/empty")->time, ListedTime(1700000000));
  ASSERT_NE(find("tree/old.txt"), nullptr);
  EXPECT_EQ(find("tree/old.txt")->time, 0u);
  for (const std::string& name : GetParam().also_listed)
    EXPECT_NE(find(name), nullptr) << name;
}

// The link targets, which only the reader itself tells, against the same walk.
TEST_P(TarListingTest, ReaderGivesTheLinkTargetsTheRawHeadersHold) {
  const std::vector<uint8_t> tar = testing::Gunzip(FixturePath(GetParam().file));
  std::vector<std::pair<std::string, std::string>> targets;
  tar::EntryResult end = tar::EntryResult::kEntry;
  for (const testing::Listed& entry : testing::ListWithReader(tar, &end))
    targets.emplace_back(entry.name, entry.link_target);
  std::vector<std::pair<std::string, std::string>> expected;
  for (const testing::RawTarEntry& raw : testing::RawTarWalk(tar))
    expected.emplace_back(raw.name, raw.link_target);
  EXPECT_EQ(targets, expected);
  const bool long_target = GetParam().file != std::string("ustar.tar.gz");
  EXPECT_EQ(std::count(expected.begin(), expected.end(),
                       std::pair(kLongTargetLink, std::string(120, 't'))),
            long_target ? 1 : 0);
}

TEST_P(TarListingTest, ReaderListsWhatTheRawHeadersHold) {
  const std::vector<uint8_t> tar = testing::Gunzip(FixturePath(GetParam().file));
  ASSERT_FALSE(tar.empty());
  std::vector<ListedEntry> listed;
  tar::EntryResult result = tar::EntryResult::kEntry;
  for (const testing::Listed& entry : testing::ListWithReader(tar, &result))
    listed.push_back({entry.name, entry.size, entry.time, entry.directory});
  EXPECT_EQ(result, tar::EntryResult::kEnd);
  EXPECT_EQ(listed, ExpectedListing(tar));
}

// The same listing through the built plug-in: Open reads the gzip header and starts the
// decoded stream, GetListItem hands each call to the tar reader, Close drains.
TEST_P(TarListingTest, PluginListsWhatTheRawHeadersHold) {
  const std::string path = FixturePath(GetParam().file);
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  std::vector<uint8_t> format_info(200, 0);
  plugin.Prepare()(fake_.Table(), format_info.data());

  std::vector<ListedEntry> listed;
  testing::PluginListing outcome;
  ASSERT_TRUE(testing::ListThroughPlugin(
      plugin, path,
      [&listed](ListItemRef item) {
        listed.push_back(ToListed(item));
        EXPECT_EQ(item.PackedSize(), uint64_t{1} << 63);
      },
      &outcome));
  EXPECT_EQ(outcome.last_result, host::kListEnd);
  EXPECT_EQ(outcome.closed, 1);
  EXPECT_EQ(outcome.format_name, "TAR+GZIP");
  EXPECT_EQ(listed, ExpectedListing(testing::Gunzip(path)));
  EXPECT_TRUE(fake_.Errors().empty());
}

// A host that opens the archive and then walks the tar layer itself.
TEST_P(TarListingTest, DirectTarAccessListsTheSameEntries) {
  const std::string path = FixturePath(GetParam().file);
  const std::vector<uint8_t> archive = testing::ReadFile(path);
  const std::vector<uint8_t> tar = testing::Gunzip(path);
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  std::vector<uint8_t> format_info(200, 0);
  plugin.Prepare()(fake_.Table(), format_info.data());
  ASSERT_EQ(plugin.Open()(path.c_str(), archive.data(), static_cast<int32_t>(archive.size())), 1);

  EXPECT_EQ(plugin.TarOpen()("inner.tar", tar.data(), 511), 0);
  ASSERT_EQ(plugin.TarOpen()("inner.tar", tar.data(), 512), 1);
  std::vector<ListedEntry> listed;
  std::vector<uint8_t> item(ListItemRef::kRecordSize, 0);
  while (plugin.TarGetListItem()(item.data(), nullptr) == host::kListItem) {
    listed.push_back(ToListed(ListItemRef(item.data())));
    std::fill(item.begin(), item.end(), 0);
  }
  std::vector<uint8_t> arc_info(64, 0);
  EXPECT_EQ(plugin.TarClose()(arc_info.data()), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(arc_info.data()), "TAR");
  EXPECT_EQ(plugin.Close()(arc_info.data()), 1);
  EXPECT_EQ(listed, ExpectedListing(tar));
  EXPECT_TRUE(fake_.Errors().empty()) << "TarClose found the whole stream intact";
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, TarListingTest,
    ::testing::Values(Archive{"gnu.tar.gz", {kDeepFile, kLongBase, kLongTargetLink}},
                      Archive{"ustar.tar.gz", {kDeepFile}},
                      Archive{"posix.tar.gz", {kDeepFile, kLongBase, kLongTargetLink}},
                      Archive{"bsdtar.tar.gz", {kDeepFile, kLongBase, kLongTargetLink}},
                      Archive{"tarfile.tar.gz", {kDeepFile, kLongBase, kLongTargetLink}}));

}  // namespace
}  // namespace gzfmt
