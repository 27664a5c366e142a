// Headers that GNU tar, bsdtar and Python read and that are seldom met: old GNU sparse
// headers with extension blocks, pax headers with huge or damaged records, repeated long
// names and 'x' headers, Solaris 'X' headers, volume labels, checksums summed over signed
// bytes, times outside what the host takes. Each archive holds ordinary entries behind
// the odd headers; the reader and the plug-in must list all of it as GNU tar does (its
// listing is kept beside each archive). The archives, the listings and their recipe are
// in tests/data/tar_headers; tar_extract_test extracts them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/records.h"
#include "plugin/plugin_context.h"
#include "tests/support/fake_host.h"
#include "tests/support/gnu_tar_listing.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/plugin_library.h"
#include "tests/support/tar_builder.h"
#include "tests/support/tar_reader_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace gzfmt {
namespace {

using host::ListItemRef;
using testing::GnuTarListing;
using testing::ListedEntry;

std::string FixturePath(const std::string& name) {
  return std::string(GZFMT_TEST_DATA_DIR) + "/tar_headers/" + name;
}

class TarHeadersTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Archive() const { return FixturePath(std::string(GetParam()) + ".tar.gz"); }
  std::string GnuList() const { return FixturePath(std::string(GetParam()) + ".list"); }

  testing::FakeHost fake_;
};

TEST_P(TarHeadersTest, ReaderListsWhatGnuTarLists) {
  const std::vector<uint8_t> tar = testing::Gunzip(Archive());
  ASSERT_FALSE(tar.empty());
  const std::vector<ListedEntry> expected = GnuTarListing(GnuList(), true);
  // Every archive has an ordinary entry behind its odd headers.
  ASSERT_GE(expected.size(), 2u);
  std::vector<ListedEntry> listed;
  tar::EntryResult result = tar::EntryResult::kEntry;
  for (const testing::Listed& entry : testing::ListWithReader(tar, &result))
    listed.push_back({entry.name, entry.size, entry.time, entry.directory, entry.link_target});
  EXPECT_EQ(result, tar::EntryResult::kEnd);
  EXPECT_EQ(listed, expected);
}

TEST_P(TarHeadersTest, PluginListsWhatGnuTarLists) {
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  std::vector<uint8_t> format_info(200, 0);
  plugin.Prepare()(fake_.Table(), format_info.data());
  std::vector<ListedEntry> listed;
  testing::PluginListing outcome;
  ASSERT_TRUE(testing::ListThroughPlugin(
      plugin, Archive(),
      [&listed](ListItemRef item) { listed.push_back(testing::ListedEntryOf(item)); }, &outcome));
  EXPECT_EQ(outcome.last_result, host::kListEnd);
  EXPECT_EQ(outcome.closed, 1);
  EXPECT_EQ(listed, GnuTarListing(GnuList(), false));
  EXPECT_TRUE(fake_.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TarHeadersTest,
                         ::testing::Values("gnu_sparse", "pax_large", "pax_damaged", "repeated",
                                           "label", "signed_checksum", "times", "sparse_pax0_0",
                                           "sparse_pax0_1", "sparse_pax1_0", "sparse_bsdtar"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           return std::string(param_info.param);
                         });

// --- A comment of 64 MiB, in bounded memory -------------------------------------------

// Compresses the parts one after the other into one gzip member, ending a DEFLATE block
// every 256 KiB of input, so that no block decodes to more than that.
class PiecewiseGzip {
 public:
  PiecewiseGzip() {
    ok_ = deflateInit2(&z_, 1, Z_DEFLATED, testing::kZlibGzip, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~PiecewiseGzip() { deflateEnd(&z_); }
  PiecewiseGzip(const PiecewiseGzip&) = delete;
  PiecewiseGzip& operator=(const PiecewiseGzip&) = delete;

  void Add(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += kPiece)
      Deflate(bytes.substr(at, kPiece), Z_SYNC_FLUSH);
  }
  std::vector<uint8_t> Finish() {
    Deflate("", Z_FINISH);
    return ok_ ? out_ : std::vector<uint8_t>();
  }

 private:
  static constexpr size_t kPiece = 256 * 1024;

  void Deflate(const std::string& piece, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z_.avail_in = static_cast<uInt>(piece.size());
    do {
      uint8_t chunk[65536];
      z_.next_out = chunk;
      z_.avail_out = sizeof(chunk);
      const int result = ::deflate(&z_, flush);
      ok_ = ok_ && (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR);
      out_.insert(out_.end(), chunk, chunk + (sizeof(chunk) - z_.avail_out));
    } while (z_.avail_out == 0);
  }

  z_stream z_{};
  bool ok_ = false;
  std::vector<uint8_t> out_;
};

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An extended header of 64 MiB, almost all of it one comment, and the path it gives
// behind the comment; listed through the plug-in's context with the stream's buffer held
// to 1 MiB. Were the header read whole, by the reader or into the stream's buffer, the
// listing would fail.
TEST(TarHeadersMemory, ListsAnEntryBehindA64MiBCommentInBoundedMemory) {
  constexpr size_t kCommentSize = size_t{64} << 20;
  constexpr uint32_t kHeldLimit = 1u << 20;
  const std::string path_record = testing::PaxRecord("path", "named-after-the-comment.txt");
  // "LEN comment=" with LEN counting the whole record: eight digits here.
  const std::string comment_head = std::to_string(kCommentSize + 8 + 10) + " comment=";
  const uint64_t records_size = comment_head.size() + kCommentSize + 1 + path_record.size();

  PiecewiseGzip gzip;
  gzip.Add(Text(
      testing::TarHeaderBuilder().Name("PaxHeaders/big").Type('x').Size(records_size).Build()));
  gzip.Add(comment_head);
  gzip.Add(std::string(kCommentSize, 'c'));
  gzip.Add("\n" + path_record);
  gzip.Add(std::string(static_cast<size_t>(-records_size % 512), '\0'));
  gzip.Add(Text(testing::TarArchiveBuilder()
                    .Add(testing::TarHeaderBuilder().Name("short").Size(5), "12345")
                    .Add(testing::TarHeaderBuilder().Name("after").Size(6), "after!")
                    .End()
                    .Bytes()));
  const std::vector<uint8_t> archive = gzip.Finish();
  ASSERT_FALSE(archive.empty());
  ASSERT_LT(archive.size(), kHeldLimit);

  testing::TempDir dir;
  const std::string path = dir.File("big-comment.tar.gz");
  testing::WriteFile(path, archive);
  testing::FakeHost fake;
  fake.log_data_traffic = false;
  auto context = std::make_unique<plugin::PluginContext>();
  uint8_t format_info[256] = {};
  context->listing.Prepare(fake.Table(), format_info);
  context->stream.SetHeldLimit(kHeldLimit);

  plugin::Listing& listing = context->listing;
  ASSERT_EQ(listing.Open(path.c_str(), archive.data(), static_cast<int32_t>(archive.size())), 1);
  std::vector<std::pair<std::string, uint64_t>> listed;
  std::array<uint8_t, ListItemRef::kRecordSize> item{};
  std::array<uint8_t, 400> info{};
  int32_t result = host::kListItem;
  while ((result = listing.GetListItem(item.data(), info.data())) == host::kListItem) {
    const ListItemRef ref(item.data());
    listed.emplace_back(ref.Name(), ref.UnpackedSize());
    item.fill(0);
  }
  std::array<uint8_t, 64> arc_info{};
  EXPECT_EQ(listing.Close(arc_info.data()), 1);
  EXPECT_EQ(result, host::kListEnd);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, uint64_t>>{
                        {"named-after-the-comment.txt", 5}, {"after", 6}}));
  EXPECT_TRUE(fake.Errors().empty());
  EXPECT_TRUE(context->stream.Ended()) << "the whole stream was decoded";
}

}  // namespace
}  // namespace gzfmt
