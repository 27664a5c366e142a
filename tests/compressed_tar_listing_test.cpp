// Listing compressed tar archives through the whole plug-in: the listing starts a walk of
// the decoded stream at Open, reads one entry per GetListItem and drains at Close. The
// same reader over the gunzipped bytes in memory is the control; the archives are the tar
// reader's fixtures, made by GNU tar, bsdtar and Python's tarfile.
#include "plugin/compressed_tar_listing.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "plugin/plugin_context.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/memory_tar_stream.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

using namespace host;  // records, codes and the service wrapper

std::string FixturePath(const std::string& name) {
  return std::string(GZFMT_TEST_DATA_DIR) + "/tar_listing/" + name;
}

// What a listing shows of one entry.
using Listed = std::tuple<std::string, uint64_t, uint64_t, uint32_t>;

Listed ToListed(ListItemRef item) {
  return {item.Name(), item.UnpackedSize(), item.Time(), item.Attributes()};
}

// The control: the tar reader over the decoded bytes in memory.
std::vector<Listed> ListFromMemory(const std::vector<uint8_t>& tar) {
  testing::FakeHost fake;
  Host host;
  host.CopyServices(fake.Table());
  testing::MemoryTarStream stream(tar);
  tar::TarReader reader(host, stream);
  reader.BeginWalk();
  std::vector<Listed> listed;
  std::array<uint8_t, ListItemRef::kRecordSize> item{};
  while (reader.ReadTarEntry(ListItemRef(item.data())) == kListItem)
    listed.push_back(ToListed(ListItemRef(item.data())));
  return listed;
}

struct ListingCase {
  const char* what;
  const char* file;
  size_t stop_after;  // GetListItem calls before Close; 0: to the end of the list
};

class CompressedTarListingTest : public ::testing::TestWithParam<ListingCase> {
 protected:
  CompressedTarListingTest() { context_->listing.Prepare(fake_.Table(), format_info_); }

  testing::FakeHost fake_;
  std::unique_ptr<PluginContext> context_ = std::make_unique<PluginContext>();
  uint8_t format_info_[256] = {};
};

TEST_P(CompressedTarListingTest, ListsWhatTheReaderListsFromMemoryAndDrainsAtClose) {
  const std::string path = FixturePath(GetParam().file);
  const std::vector<uint8_t> archive = testing::ReadFile(path);
  ASSERT_GT(archive.size(), 18u);
  const std::vector<Listed> expected = ListFromMemory(testing::Gunzip(path));
  ASSERT_GT(expected.size(), 5u);

  Listing& listing = context_->listing;
  ASSERT_EQ(listing.Open(path.c_str(), archive.data(), static_cast<int32_t>(archive.size())), 1);
  ASSERT_TRUE(listing.TarMode());
  std::vector<Listed> listed;
  std::array<uint8_t, ListItemRef::kRecordSize> item{};
  std::array<uint8_t, 400> info{};
  int32_t result = kListItem;
  while (GetParam().stop_after == 0 || listed.size() < GetParam().stop_after) {
    item.fill(0);
    result = listing.GetListItem(item.data(), info.data());
    if (result != kListItem)
      break;
    listed.push_back(ToListed(ListItemRef(item.data())));
  }
  std::array<uint8_t, 64> arc_info{};
  EXPECT_EQ(listing.Close(arc_info.data()), 1);

  EXPECT_STREQ(reinterpret_cast<const char*>(arc_info.data()), "TAR+GZIP");
  if (GetParam().stop_after == 0) {
    EXPECT_EQ(result, kListEnd);
    EXPECT_EQ(listed, expected);
  } else {
    EXPECT_EQ(listed, std::vector<Listed>(expected.begin(), expected.begin() + 2));
  }
  EXPECT_TRUE(std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0; }))
      << "a tar listing leaves the archive information alone";
  EXPECT_TRUE(fake_.Errors().empty());
  // Open started the running CRC and Close drained the whole stream through it, whether
  // or not the host read every entry: it is the trailer's CRC-32.
  EXPECT_EQ(~context_->stream.RunningCrc(), LoadU32(archive.data(), archive.size() - 8));
  EXPECT_TRUE(context_->stream.Ended());
}

INSTANTIATE_TEST_SUITE_P(Archivers, CompressedTarListingTest,
                         ::testing::Values(ListingCase{"gnu", "gnu.tar.gz", 0},
                                           ListingCase{"ustar", "ustar.tar.gz", 0},
                                           ListingCase{"posix", "posix.tar.gz", 0},
                                           ListingCase{"bsdtar", "bsdtar.tar.gz", 0},
                                           ListingCase{"tarfile", "tarfile.tar.gz", 0},
                                           ListingCase{"stopped_early", "gnu.tar.gz", 2}),
                         testing::CaseName{});

}  // namespace
}  // namespace gzfmt::plugin
