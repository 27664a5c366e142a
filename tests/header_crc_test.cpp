// gzip files whose header carries a header CRC, end to end through the plug-in's context:
// zlib writes them (deflateSetHeader with hcrc set), gzip -t and zlib's inflate are the
// controls, and the listing, the test and the extraction must agree with them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/plugin_context.h"
#include "tests/support/case_name.h"
#include "tests/support/extract_request.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace gzfmt::plugin {
namespace {

using namespace host;  // records, codes and the service wrapper

namespace fs = std::filesystem;

constexpr uint32_t kMtime = 1650000000;

std::vector<uint8_t> Sample() {
  std::vector<uint8_t> data;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "row " + std::to_string(i * 7919 % 10007) + ", header crc\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  return data;
}

// A gzip file as zlib writes it with a stored name, a comment, a time and a header CRC.
std::vector<uint8_t> ZlibGzip(const std::vector<uint8_t>& data, const std::string& name,
                              const std::string& comment) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, testing::kZlibGzip, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string name_text = name;
  std::string comment_text = comment;
  gz_header header{};
  header.time = kMtime;
  header.os = 3;
  header.name = reinterpret_cast<Bytef*>(name_text.data());
  header.comment = reinterpret_cast<Bytef*>(comment_text.data());
  header.hcrc = 1;
  if (deflateSetHeader(&z, &header) != Z_OK)
    throw std::runtime_error("deflateSetHeader");
  std::vector<uint8_t> out = testing::DeflateToEnd(z, data, name.size() + comment.size() + 64);
  if (out.empty())
    throw std::runtime_error("deflate");
  return out;
}

// Where zlib put the header CRC: behind the fixed header, the name and the comment.
size_t HeaderCrcOffset(const std::string& name, const std::string& comment) {
  return 10 + name.size() + 1 + comment.size() + 1;
}

bool GzipToolAvailable() {
#if defined(_WIN32)
  return false;
#else
  return std::system("gzip --version > /dev/null 2>&1") == 0;
#endif
}

bool GzipAccepts(const std::string& path) {
  return std::system(("gzip -t '" + path + "' 2> /dev/null").c_str()) == 0;
}

// The plug-in's whole context, driven as a host drives it; the destination of an
// extraction is the current directory during each test, the archives lie beside it.
class HeaderCrcTest : public testing::ExtractionFixture {
 protected:
  // Open, one GetListItem into item_, Close; the list result.
  int32_t ListFirst(const std::string& path) {
    const std::vector<uint8_t> head = testing::ReadFile(path);
    EXPECT_EQ(context_->listing.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size())),
              1);
    item_.assign(ListItemRef::kRecordSize, 0);
    std::vector<uint8_t> info(ArcItemInfoRef::kScratchSize, 0);
    const int32_t result = context_->listing.GetListItem(item_.data(), info.data());
    uint8_t arc_info[64] = {};
    EXPECT_EQ(context_->listing.Close(arc_info), 1);
    return result;
  }

  // Extract (or test) after a listing, as a host does; the calls of the extraction alone
  // stay in fake_.
  void ExtractAfterListing(const std::string& path, bool test_only) {
    ListFirst(path);
    fake_.calls.clear();
    fake_.received.clear();
    EXPECT_EQ(context_->extractor.Extract(
                  testing::ExtractRequest(path, {.keep_paths = true, .testing = test_only}).data()),
              1);
  }

  std::vector<std::string> DestinationContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dest_))
      names.push_back(fs::relative(entry.path(), dest_).generic_string());
    return names;
  }

  ListItemRef Item() { return ListItemRef(item_.data()); }

  std::vector<uint8_t> item_;
};

TEST_F(HeaderCrcTest, ZlibFileIsListedTestedAndExtractedLikeZlibInflatesIt) {
  const std::vector<uint8_t> data = Sample();
  const std::vector<uint8_t> bytes = ZlibGzip(data, "zlib.txt", "made by zlib");
  ASSERT_EQ(bytes[3] & 0x02, 0x02) << "zlib set the header CRC flag";
  const std::string path = WriteArchive(bytes, "zlib.txt.gz");
  ASSERT_EQ(testing::Gunzip(path), data) << "zlib's inflate, which checks the header CRC";

  ASSERT_EQ(ListFirst(path), kListItem);
  EXPECT_STREQ(Item().Name(), "zlib.txt");
  EXPECT_EQ(Item().Time(),
            platform::kUnixEpochAsFileTime + uint64_t{kMtime} * platform::kTicksPerSecond);
  EXPECT_EQ(Item().UnpackedSize(), data.size());
  EXPECT_EQ(Item().PackedSize(), bytes.size() - 10);

  ExtractAfterListing(path, /*testing=*/true);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.received, data);
  EXPECT_TRUE(DestinationContents().empty());

  ExtractAfterListing(path, /*testing=*/false);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(DestinationContents(), std::vector<std::string>{"zlib.txt"});
  EXPECT_EQ(testing::ReadFile((dest_ / "zlib.txt").string()), data);
}

TEST_F(HeaderCrcTest, NamePastTheKeptLimitStillChecksOut) {
  const std::vector<uint8_t> data = Sample();
  const std::string name = std::string(1500, 'L') + ".txt";
  const std::string path = WriteArchive(ZlibGzip(data, name, std::string(9000, 'c')), "long.gz");
  ASSERT_EQ(testing::Gunzip(path), data);

  ASSERT_EQ(ListFirst(path), kListItem);
  EXPECT_EQ(std::string(Item().Name()), name.substr(0, 1023));
  // Testing writes nothing, so the cut name need not be a valid file name.
  ExtractAfterListing(path, /*testing=*/true);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.received, data);
}

struct WrongCrcCase {
  const char* what;
  bool testing;
};

void PrintTo(const WrongCrcCase& row, std::ostream* out) {
  *out << row.what;
}

class WrongHeaderCrcTest : public HeaderCrcTest,
                           public ::testing::WithParamInterface<WrongCrcCase> {};

TEST_P(WrongHeaderCrcTest, IsBadDataAndNothingIsDecoded) {
  testing::GzipMember member;
  member.has_name = true;
  member.name = "wrong.txt";
  member.header_crc = true;
  member.header_crc_error = 0x0010;
  member.payload = Sample();
  const std::string path = WriteArchive(member.Build(), "wrong.gz");

  EXPECT_EQ(ListFirst(path), kListBadData);
  ExtractAfterListing(path, GetParam().testing);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(4,null)"});
  // The header CRC goes through UpdateCrc too; decoded data would also show progress.
  EXPECT_TRUE(fake_.CallsNamed({"ShowItemName", "ShowProgress", "ReceiveData"}).empty());
  EXPECT_TRUE(DestinationContents().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, WrongHeaderCrcTest,
                         ::testing::Values(WrongCrcCase{"extract", false},
                                           WrongCrcCase{"test", true}),
                         testing::CaseName{});

// gzip itself is the control: the file zlib made passes gzip -t, and with one bit of its
// stored header CRC changed it fails there as it fails here.
TEST_F(HeaderCrcTest, GzipAndThePluginAgreeOnWhichHeaderChecksOut) {
  if (!GzipToolAvailable())
    GTEST_SKIP() << "gzip is not available";
  const std::string name = "agree.txt";
  const std::string comment = "compared with gzip";
  const std::vector<uint8_t> bytes = ZlibGzip(Sample(), name, comment);
  std::vector<uint8_t> damaged = bytes;
  damaged[HeaderCrcOffset(name, comment) + 1] ^= 0x01;

  const std::string good_path = WriteArchive(bytes, "agree.gz");
  const std::string damaged_path = WriteArchive(damaged, "damaged.gz");
  EXPECT_TRUE(GzipAccepts(good_path));
  EXPECT_EQ(ListFirst(good_path), kListItem);
  EXPECT_FALSE(GzipAccepts(damaged_path));
  EXPECT_EQ(ListFirst(damaged_path), kListBadData);
}

}  // namespace
}  // namespace gzfmt::plugin
