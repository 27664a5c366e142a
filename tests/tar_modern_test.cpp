// Listings of compressed tar archives as today's archivers write them (GNU tar in posix
// and gnu format, bsdtar, Python's tarfile in pax format, git archive, and GNU base-256
// numbers), compared with GNU tar's own listing of each, kept beside it; and one that GNU
// tar wrote on Linux of names that Windows reads otherwise (a '\' inside a name, device
// names), whose names every system lists as stored. The archives, the listings and their
// recipes are in tests/data/tar_modern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/records.h"
#include "tests/support/fake_host.h"
#include "tests/support/gnu_tar_listing.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/plugin_library.h"
#include "tests/support/system_name.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_reader_harness.h"
#include "tests/support/temp_dir.h"

namespace gzfmt {
namespace {

using host::ListItemRef;

using testing::GnuTarListing;
using testing::ListedEntry;

std::string FixturePath(const std::string& name) {
  return std::string(GZFMT_TEST_DATA_DIR) + "/tar_modern/" + name;
}

class TarModernTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The names expected are the archive's as this system lists them (ListedName).
  void SetUp() override {
    if (!testing::SystemNamesModelled())
      GTEST_SKIP() << "expects the ANSI code page 1252, not " << testing::SystemCodePage();
  }

  std::string Archive() const { return FixturePath(std::string(GetParam()) + ".tar.gz"); }
  std::string GnuList() const { return FixturePath(std::string(GetParam()) + ".list"); }

  testing::FakeHost fake_;
};

TEST_P(TarModernTest, GnuTarsListingIsThere) {
  const std::vector<ListedEntry> expected = GnuTarListing(GnuList(), true);
  ASSERT_GE(expected.size(), 2u);
  // Every fixture holds a name or number that a plain ustar header cannot, or a name that
  // the systems read otherwise, with a '\' in it.
  bool beyond_ustar = false;
  for (const ListedEntry& entry : expected) {
    beyond_ustar = beyond_ustar || entry.name.size() > 100 || entry.link_target.size() > 100 ||
                   entry.size >= (uint64_t{8} << 30) || entry.time == 0 ||
                   entry.name.find('\xC3') != std::string::npos ||
                   entry.name.find('\\') != std::string::npos;
  }
  EXPECT_TRUE(beyond_ustar);
}

TEST_P(TarModernTest, ReaderListsWhatGnuTarLists) {
  const std::vector<uint8_t> tar = testing::Gunzip(Archive());
  ASSERT_FALSE(tar.empty());
  std::vector<ListedEntry> listed;
  tar::EntryResult result = tar::EntryResult::kEntry;
  for (const testing::Listed& entry : testing::ListWithReader(tar, &result))
    listed.push_back({entry.name, entry.size, entry.time, entry.directory, entry.link_target});
  EXPECT_EQ(result, tar::EntryResult::kEnd);
  EXPECT_EQ(listed, GnuTarListing(GnuList(), true));
}

TEST_P(TarModernTest, PluginListsWhatGnuTarLists) {
  const std::string path = Archive();
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  std::vector<uint8_t> format_info(200, 0);
  plugin.Prepare()(fake_.Table(), format_info.data());
  std::vector<ListedEntry> listed;
  testing::PluginListing outcome;
  ASSERT_TRUE(testing::ListThroughPlugin(
      plugin, path, [&listed](ListItemRef item) { listed.push_back(testing::ListedEntryOf(item)); },
      &outcome));
  EXPECT_EQ(outcome.last_result, host::kListEnd);
  EXPECT_EQ(outcome.closed, 1);
  EXPECT_EQ(listed, GnuTarListing(GnuList(), false));
  EXPECT_TRUE(fake_.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Archivers, TarModernTest,
                         ::testing::Values("gnu_posix", "gnu_longlink", "bsdtar", "tarfile_pax",
                                           "git_archive", "base256", "linux_names"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           return std::string(param_info.param);
                         });

}  // namespace
}  // namespace gzfmt
