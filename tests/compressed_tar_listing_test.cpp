// Listing compressed tar archives through the whole plug-in: the listing starts a walk of
// the decoded stream at Open, reads one entry per GetListItem and drains at Close. The
// same reader over the gunzipped bytes in memory is the control; the archives are the tar
// reader's fixtures, made by GNU tar, bsdtar and Python's tarfile.
#include "plugin/compressed_tar_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "plugin/plugin_context.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/plugin_library.h"
#include "tests/support/raw_tar_walk.h"
#include "tests/support/tar_builder.h"
#include "tests/support/tar_reader_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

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
  std::vector<Listed> listed;
  tar::EntryResult end = tar::EntryResult::kEntry;
  for (const testing::Listed& entry : testing::ListWithReader(tar, &end))
    listed.emplace_back(entry.name, entry.size, entry.time, entry.attributes);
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
  // Close drained the whole stream, whether or not the host read every entry, and every
  // member matched its trailer: the running CRC is the last member's, its CRC-32.
  EXPECT_EQ(~context_->stream.RunningCrc(), LoadU32(archive.data(), archive.size() - 8));
  EXPECT_TRUE(context_->stream.Ended());
  EXPECT_TRUE(context_->stream.Intact());
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, CompressedTarListingTest,
    ::testing::Values(ListingCase{"gnu", "gnu.tar.gz", 0}, ListingCase{"ustar", "ustar.tar.gz", 0},
                      ListingCase{"posix", "posix.tar.gz", 0},
                      ListingCase{"bsdtar", "bsdtar.tar.gz", 0},
                      ListingCase{"tarfile", "tarfile.tar.gz", 0},
                      ListingCase{"stopped_early", "gnu.tar.gz", 2},
                      // Five gzip members; zlib's control reads them all.
                      ListingCase{"members", "../members/split.tar.gz", 0},
                      ListingCase{"members_stopped_early", "../members/split.tar.gz", 2}),
    testing::CaseName{});

// --- Archives cut short ------------------------------------------------------------------

// Forty entries of text between 1 and 40 KiB, compressed by zlib into several blocks.
std::vector<uint8_t> ManyEntriesTarGz() {
  testing::TarArchiveBuilder archive;
  uint32_t x = 3;
  for (int i = 0; i < 40; ++i) {
    x = x * 1103515245u + 12345u;
    std::string data;
    while (data.size() < 1024 + (x >> 8) % (39 * 1024))
      data +=
          "entry " + std::to_string(i) + " line " + std::to_string(data.size() * 7 % 1013) + "\n";
    archive.Add(
        testing::TarHeaderBuilder().Name("dir/file" + std::to_string(i) + ".txt").Size(data.size()),
        data);
  }
  testing::GzipMember member;
  member.payload = archive.End().Bytes();
  return member.Build();
}

struct CutCase {
  const char* what;
  const char* file;  // a fixture, or null for ManyEntriesTarGz
  uint32_t percent;  // of the compressed bytes that are kept
};

void PrintTo(const CutCase& cut, std::ostream* out) {
  *out << cut.what;
}

class CutArchiveListingTest : public ::testing::TestWithParam<CutCase> {
 protected:
  CutArchiveListingTest() { context_->listing.Prepare(fake_.Table(), format_info_); }

  testing::FakeHost fake_;
  testing::TempDir dir_;
  std::unique_ptr<PluginContext> context_ = std::make_unique<PluginContext>();
  uint8_t format_info_[256] = {};
};

// The control is zlib's reading of the same cut file and an independent walk of the
// headers in what it decoded: the listing must show every entry whose header came through
// before the cut (the data of the last one may be cut), then report the read error.
TEST_P(CutArchiveListingTest, ListsEveryEntryDecodedBeforeTheCutThenTheReadError) {
  const CutCase& cut = GetParam();
  std::string whole_path = dir_.File("whole.tar.gz");
  if (cut.file != nullptr)
    whole_path = FixturePath(cut.file);
  else
    testing::WriteFile(whole_path, ManyEntriesTarGz());
  std::vector<uint8_t> archive = testing::ReadFile(whole_path);
  const std::vector<uint8_t> whole_tar = testing::Gunzip(whole_path);
  const size_t whole_entries = testing::RawTarWalk(whole_tar).size();
  archive.resize(archive.size() * cut.percent / 100);
  const std::string path = dir_.File("cut.tar.gz");
  testing::WriteFile(path, archive);

  const std::vector<uint8_t> decoded = testing::Gunzip(path);
  ASSERT_LT(decoded.size(), whole_tar.size()) << "the cut must fall inside the tar";
  ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), whole_tar.begin()));
  std::vector<std::pair<std::string, uint64_t>> expected;
  for (const testing::RawTarEntry& entry : testing::RawTarWalk(decoded))
    expected.emplace_back(entry.name, entry.size);

  Listing& listing = context_->listing;
  ASSERT_EQ(listing.Open(path.c_str(), archive.data(), static_cast<int32_t>(archive.size())), 1);
  std::vector<std::pair<std::string, uint64_t>> listed;
  std::array<uint8_t, ListItemRef::kRecordSize> item{};
  std::array<uint8_t, 400> info{};
  int32_t result = kListItem;
  while (listed.size() <= whole_entries) {
    item.fill(0);
    result = listing.GetListItem(item.data(), info.data());
    if (result != kListItem)
      break;
    listed.emplace_back(ListItemRef(item.data()).Name(), ListItemRef(item.data()).UnpackedSize());
  }
  std::array<uint8_t, 64> arc_info{};
  EXPECT_EQ(listing.Close(arc_info.data()), 1);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(result, kListReadError);
  // The cut shows once, as the decoder's report: the listing's end does not call the
  // stream damaged on top.
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(13,null)"});
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutArchiveListingTest,
    ::testing::Values(CutCase{"many_at_10", nullptr, 10}, CutCase{"many_at_35", nullptr, 35},
                      CutCase{"many_at_60", nullptr, 60}, CutCase{"many_at_85", nullptr, 85},
                      CutCase{"many_at_98", nullptr, 98}, CutCase{"gnu_at_60", "gnu.tar.gz", 60},
                      CutCase{"posix_at_60", "posix.tar.gz", 60},
                      CutCase{"bsdtar_at_60", "bsdtar.tar.gz", 60},
                      CutCase{"tarfile_at_60", "tarfile.tar.gz", 60}),
    testing::CaseName{});

// --- The check of the whole stream at the end of a walk -----------------------------------

// The raw DEFLATE data of a gzip member with a bare 10-byte header, as zlib inflates it:
// the decoded bytes, and whether the data ended exactly before the 8-byte trailer.
struct RawInflated {
  std::vector<uint8_t> bytes;
  bool ends_at_trailer = false;
};

RawInflated InflateRaw(const std::vector<uint8_t>& member) {
  const std::span<const uint8_t> data = std::span<const uint8_t>(member).subspan(10);
  testing::ZlibInflated inflated = testing::ZlibInflate(data, testing::kZlibRaw);
  return {std::move(inflated.bytes), inflated.ended && inflated.consumed + 8 == data.size()};
}

// The archive with three bytes changed in the second half of its compressed data, at the
// first place where the DEFLATE data still decodes to its end but to other bytes: only the
// trailer's CRC-32 can tell. Empty when there is no such place.
std::vector<uint8_t> ChangedButDecodable(const std::vector<uint8_t>& archive) {
  const std::vector<uint8_t> original = InflateRaw(archive).bytes;
  for (size_t at = archive.size() / 2; at + 3 + 8 <= archive.size(); ++at) {
    std::vector<uint8_t> changed = archive;
    for (size_t i = at; i < at + 3; ++i)
      changed[i] ^= 0x5A;
    const RawInflated inflated = InflateRaw(changed);
    if (inflated.ends_at_trailer && inflated.bytes != original)
      return changed;
  }
  return {};
}

enum class Damage { kBytesChanged, kCutInTheData, kCutInTheTrailer };

std::vector<uint8_t> Damaged(const std::vector<uint8_t>& archive, Damage damage) {
  switch (damage) {
    case Damage::kBytesChanged:
      return ChangedButDecodable(archive);
    case Damage::kCutInTheData:
      return std::vector<uint8_t>(archive.begin(),
                                  archive.begin() + static_cast<ptrdiff_t>(archive.size() / 2));
    case Damage::kCutInTheTrailer:
      return std::vector<uint8_t>(archive.begin(), archive.end() - 6);
  }
  return {};
}

std::vector<uint8_t> GnuArchive() {
  const std::vector<uint8_t> archive = testing::ReadFile(FixturePath("gnu.tar.gz"));
  EXPECT_EQ(archive.at(3), 0) << "a bare 10-byte header";
  return archive;
}

struct DamageCase {
  const char* what;
  Damage damage;
  size_t stop_after;  // GetListItem calls before Close; 0: to the end of the list
  // Whether Close reports the archive: a cut inside the data had its report when the
  // decoder's input failed, and the listing's end adds none.
  bool reported_at_close = true;
};

void PrintTo(const DamageCase& row, std::ostream* out) {
  *out << row.what;
}

class DamagedCompressedTarTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  DamagedCompressedTarTest() { context_->listing.Prepare(fake_.Table(), format_info_); }

  testing::FakeHost fake_;
  testing::TempDir dir_;
  std::unique_ptr<PluginContext> context_ = std::make_unique<PluginContext>();
  uint8_t format_info_[256] = {};
};

TEST_P(DamagedCompressedTarTest, IsReportedOnceWithTheArchivePathAtCloseUnlessReportedBefore) {
  const std::vector<uint8_t> archive = Damaged(GnuArchive(), GetParam().damage);
  ASSERT_FALSE(archive.empty());
  const std::string path = dir_.File("damaged.tar.gz");
  testing::WriteFile(path, archive);

  Listing& listing = context_->listing;
  ASSERT_EQ(listing.Open(path.c_str(), archive.data(), static_cast<int32_t>(archive.size())), 1);
  std::array<uint8_t, ListItemRef::kRecordSize> item{};
  std::array<uint8_t, 400> info{};
  for (size_t calls = 0; GetParam().stop_after == 0 || calls < GetParam().stop_after; ++calls) {
    item.fill(0);
    if (listing.GetListItem(item.data(), info.data()) != kListItem)
      break;
  }
  const std::string report = "ShowError(0," + path + ")";
  const std::vector<std::string> before_close = fake_.Errors();
  EXPECT_EQ(std::count(before_close.begin(), before_close.end(), report), 0);

  std::array<uint8_t, 64> arc_info{};
  EXPECT_EQ(listing.Close(arc_info.data()), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(arc_info.data()), "TAR+GZIP");
  std::vector<std::string> expected = before_close;
  if (GetParam().reported_at_close)
    expected.push_back(report);
  else
    EXPECT_EQ(before_close, std::vector<std::string>{"ShowError(13,null)"});
  EXPECT_EQ(fake_.Errors(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedCompressedTarTest,
    ::testing::Values(DamageCase{"bytes_changed", Damage::kBytesChanged, 0},
                      DamageCase{"bytes_changed_listing_stopped_early", Damage::kBytesChanged, 1},
                      DamageCase{"cut_in_the_data", Damage::kCutInTheData, 0, false},
                      DamageCase{"cut_in_the_trailer", Damage::kCutInTheTrailer, 0}),
    testing::CaseName{});

// Nothing is decoded before the first entry is asked for, and the drain does not start a
// stream that was never read: there is nothing to check, and nothing is reported.
TEST(CompressedTarCheck, ListingClosedBeforeAnyEntryReportsNothing) {
  testing::FakeHost fake;
  auto context = std::make_unique<PluginContext>();
  uint8_t format_info[256] = {};
  context->listing.Prepare(fake.Table(), format_info);
  for (const std::vector<uint8_t>& archive :
       {GnuArchive(), Damaged(GnuArchive(), Damage::kBytesChanged)}) {
    testing::TempDir dir;
    const std::string path = dir.File("a.tar.gz");
    testing::WriteFile(path, archive);
    ASSERT_EQ(context->listing.Open(path.c_str(), archive.data(), 2), 1);
    std::array<uint8_t, 64> arc_info{};
    EXPECT_EQ(context->listing.Close(arc_info.data()), 1);
  }
  EXPECT_TRUE(fake.Errors().empty());
}

// A cancel stops the decoder at its next window: the walk saw too little of the stream to
// say anything about it.
TEST(CompressedTarCheck, CancelledListingReportsNothing) {
  testing::FakeHost fake;
  fake.cancel_after_polls = 1;
  auto context = std::make_unique<PluginContext>();
  uint8_t format_info[256] = {};
  context->listing.Prepare(fake.Table(), format_info);
  const std::vector<uint8_t> archive = GnuArchive();
  const std::string path = FixturePath("gnu.tar.gz");
  ASSERT_EQ(context->listing.Open(path.c_str(), archive.data(), 2), 1);
  std::array<uint8_t, ListItemRef::kRecordSize> item{};
  std::array<uint8_t, 400> info{};
  while (context->listing.GetListItem(item.data(), info.data()) == kListItem)
    item.fill(0);
  std::array<uint8_t, 64> arc_info{};
  EXPECT_EQ(context->listing.Close(arc_info.data()), 1);
  EXPECT_NE(~context->stream.RunningCrc(), LoadU32(archive.data(), archive.size() - 8))
      << "the cancel stopped the decoder before the end";
  EXPECT_TRUE(fake.Errors().empty());
}

// The direct tar access through the exports: TarClose makes the check of the walk that
// TarOpen started, and the Close that follows has nothing more to say.
TEST(CompressedTarCheck, TarCloseReportsADamagedStreamAndCloseAddsNothing) {
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  testing::FakeHost fake;
  std::vector<uint8_t> format_info(200, 0);
  plugin.Prepare()(fake.Table(), format_info.data());
  const std::vector<uint8_t> first_block = testing::Gunzip(FixturePath("gnu.tar.gz"));
  ASSERT_GE(first_block.size(), 512u);

  for (const bool damaged : {false, true}) {
    const std::vector<uint8_t> archive =
        damaged ? Damaged(GnuArchive(), Damage::kBytesChanged) : GnuArchive();
    testing::TempDir dir;
    const std::string path = dir.File("direct.tar.gz");
    testing::WriteFile(path, archive);
    fake.calls.clear();
    ASSERT_EQ(plugin.Open()(path.c_str(), archive.data(), static_cast<int32_t>(archive.size())), 1);
    ASSERT_EQ(plugin.TarOpen()("inner.tar", first_block.data(), 512), 1);
    std::vector<uint8_t> item(ListItemRef::kRecordSize, 0);
    size_t entries = 0;
    while (plugin.TarGetListItem()(item.data(), nullptr) == kListItem)
      ++entries;
    EXPECT_GT(entries, 0u);
    EXPECT_TRUE(fake.Errors().empty());

    std::vector<uint8_t> arc_info(64, 0);
    EXPECT_EQ(plugin.TarClose()(arc_info.data()), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(arc_info.data()), "TAR");
    const std::vector<std::string> expected =
        damaged ? std::vector<std::string>{"ShowError(0," + path + ")"}
                : std::vector<std::string>{};
    EXPECT_EQ(fake.Errors(), expected) << (damaged ? "damaged" : "intact");
    EXPECT_EQ(plugin.Close()(arc_info.data()), 1);
    EXPECT_EQ(fake.Errors(), expected) << (damaged ? "damaged" : "intact");
  }
}

// The direct tar access walks every gzip member as the listing does, and TarClose checks
// each member's trailer: the fixture of five members lists whole, and with its last
// member's ISIZE changed the walk still lists whole but TarClose reports it once.
TEST(CompressedTarCheck, DirectAccessWalksEveryMemberAndTarCloseChecksEachTrailer) {
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  testing::FakeHost fake;
  std::vector<uint8_t> format_info(200, 0);
  plugin.Prepare()(fake.Table(), format_info.data());
  const std::string fixture = FixturePath("../members/split.tar.gz");
  const std::vector<uint8_t> decoded = testing::Gunzip(fixture);
  ASSERT_GE(decoded.size(), 512u);
  std::vector<std::string> expected;
  for (const testing::RawTarEntry& entry : testing::RawTarWalk(decoded))
    expected.push_back(entry.name);
  ASSERT_GT(expected.size(), 5u);

  for (const bool damaged : {false, true}) {
    std::vector<uint8_t> archive = testing::ReadFile(fixture);
    if (damaged)
      archive[archive.size() - 2] ^= 0x01;  // ISIZE of the last member
    testing::TempDir dir;
    const std::string path = dir.File("members.tar.gz");
    testing::WriteFile(path, archive);
    fake.calls.clear();
    ASSERT_EQ(plugin.Open()(path.c_str(), archive.data(), static_cast<int32_t>(archive.size())), 1);
    ASSERT_EQ(plugin.TarOpen()("inner.tar", decoded.data(), 512), 1);
    std::vector<std::string> names;
    std::vector<uint8_t> item(ListItemRef::kRecordSize, 0);
    while (plugin.TarGetListItem()(item.data(), nullptr) == kListItem) {
      names.push_back(ListItemRef(item.data()).Name());
      std::fill(item.begin(), item.end(), uint8_t{0});
    }
    EXPECT_EQ(names, expected) << (damaged ? "damaged" : "intact");
    std::vector<uint8_t> arc_info(64, 0);
    EXPECT_EQ(plugin.TarClose()(arc_info.data()), 0);
    EXPECT_EQ(plugin.Close()(arc_info.data()), 1);
    const std::vector<std::string> expected_errors =
        damaged ? std::vector<std::string>{"ShowError(0," + path + ")"}
                : std::vector<std::string>{};
    EXPECT_EQ(fake.Errors(), expected_errors) << (damaged ? "damaged" : "intact");
  }
}

}  // namespace
}  // namespace gzfmt::plugin
