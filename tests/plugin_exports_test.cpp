// Through the built plug-in, as a host sees it: the exported names, Prepare's record and
// a whole listing.
#include <gtest/gtest.h>

#include <vector>

#include "host/records.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/plugin_library.h"
#include "tests/support/temp_dir.h"

namespace gzfmt {
namespace {

using host::ListItemRef;

TEST(PluginExports, ExportsTheNineOperations) {
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  // Each name is looked up exactly as spelled here, so an export under a decorated or changed name
  // counts as absent; EXPECT lets the loop go on, and one run names all that are absent.
  for (const char* name : {"Prepare", "Open", "GetListItem", "Close", "Extract", "TarOpen",
                           "TarGetListItem", "TarClose", "TarExtract"}) {
    EXPECT_NE(plugin.Symbol(name), nullptr) << name;
  }
}

TEST(PluginExports, ListsAGzipFileThroughTheBoundary) {
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  testing::FakeHost fake;
  std::vector<uint8_t> format_info(200, 0);
  // The first four bytes of the record hold its size, here 200, and are set before Prepare is
  // called; the extension list Prepare leaves is then read at byte 84.
  host::StoreU32(format_info.data(), 0, 200);
  plugin.Prepare()(fake.Table(), format_info.data());
  EXPECT_STREQ(reinterpret_cast<const char*>(format_info.data() + 84), "gz|tgz|hmx|hmz");

  testing::TempDir dir;
  testing::GzipMember member;
  member.has_name = true;
  // Differs from outer.gz, so the check below can tell that the listed name comes from the gzip
  // header and not from the path.
  member.name = "inside.bin";
  member.mtime = 1000000000;
  member.payload.assign(70000, 0x42);
  const std::vector<uint8_t> bytes = member.Build();
  const std::string path = dir.File("outer.gz");
  testing::WriteFile(path, bytes);

  ASSERT_EQ(plugin.Open()(path.c_str(), bytes.data(), 1024), 1);
  std::vector<uint8_t> item(ListItemRef::kRecordSize, 0);
  std::vector<uint8_t> info(400, 0);
  ASSERT_EQ(plugin.GetListItem()(item.data(), info.data()), 1);
  EXPECT_STREQ(ListItemRef(item.data()).Name(), "inside.bin");
  EXPECT_EQ(ListItemRef(item.data()).UnpackedSize(), 70000u);
  // A file of one member lists as one item: the first call returned 1 with the record filled, this
  // one returns 0 for the end of the list.
  EXPECT_EQ(plugin.GetListItem()(item.data(), info.data()), 0);
  std::vector<uint8_t> arc_info(64, 0);
  EXPECT_EQ(plugin.Close()(arc_info.data()), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(arc_info.data()), "GZIP");
}

}  // namespace
}  // namespace gzfmt
