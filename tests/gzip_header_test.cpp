#include "gzip/gzip_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gzip_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::gzip {
namespace {

using host::ListItemRef;
using testing::GzipMember;

class GzipHeaderTest : public ::testing::Test {
 protected:
  // Writes bytes, opens them and reads the fixed header and the optional fields.
  bool ReadHeader(const std::vector<uint8_t>& bytes) {
    testing::WriteFile(dir_.File("h.gz"), bytes);
    EXPECT_TRUE(reader_.OpenArchive(dir_.File("h.gz").c_str()));
    EXPECT_TRUE(header_.ReadFixedHeader());
    return header_.ReadOptionalFields(ListItemRef(item_.data()), "default");
  }
  ListItemRef Item() { return ListItemRef(item_.data()); }

  testing::TempDir dir_;
  ArchiveReader reader_;
  GzipHeader header_{reader_};
  std::vector<uint8_t> item_ = std::vector<uint8_t>(ListItemRef::kRecordSize, 0);
};

// A marker after the header shows where the reader stands when the header is done.
const std::vector<uint8_t> kMarker = {0xDE, 0xAD};

TEST_F(GzipHeaderTest, ReadsFixedFields) {
  GzipMember member;
  member.method = 7;
  member.flags = 0x01;
  member.mtime = 0x11223344;
  member.extra_flags = 2;
  member.os = 11;
  ASSERT_TRUE(ReadHeader(member.Header()));
  const FixedHeader& f = header_.Fields();
  EXPECT_TRUE(f.HasMagic());
  EXPECT_EQ(f.method, 7);
  EXPECT_EQ(f.flags, 0x01);
  EXPECT_EQ(f.mtime, 0x11223344u);
  EXPECT_EQ(f.extra_flags, 2);
  EXPECT_EQ(f.os, 11);
}

TEST_F(GzipHeaderTest, FixedHeaderCutShortFailsAndLeavesAllOnesFromTheGap) {
  testing::WriteFile(dir_.File("h.gz"), {0x1F, 0x8B, 8, 0, 0x44, 0x33});
  ASSERT_TRUE(reader_.OpenArchive(dir_.File("h.gz").c_str()));
  EXPECT_FALSE(header_.ReadFixedHeader());
  EXPECT_EQ(header_.Fields().method, 8);
  EXPECT_EQ(header_.Fields().mtime, 0xFFFF3344u);
  EXPECT_EQ(header_.Fields().os, 0xFF);
}

TEST_F(GzipHeaderTest, ContinuationBytesComeBeforeTheExtraField) {
  GzipMember member;
  member.continuation = true;
  member.part_number = 0x4D4D;
  member.has_extra = true;  // XLEN 0: nothing to skip
  member.has_name = true;
  member.name = "part.txt";
  ASSERT_EQ(member.Header()[3], 0x0E);
  ASSERT_TRUE(ReadHeader(testing::Concat({member.Header(), kMarker})));
  EXPECT_STREQ(Item().Name(), "part.txt");
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE);
}

TEST_F(GzipHeaderTest, SkipsExtraFieldAndComment) {
  GzipMember member;
  member.has_extra = true;
  member.extra = std::vector<uint8_t>(300, 0);  // zero bytes must not end anything
  member.has_name = true;
  member.name = "x";
  member.has_comment = true;
  member.comment = std::string(500, 'c');
  ASSERT_TRUE(ReadHeader(testing::Concat({member.Header(), kMarker})));
  EXPECT_STREQ(Item().Name(), "x");
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE);
}

TEST_F(GzipHeaderTest, NameOf1023BytesIsStoredWhole) {
  GzipMember member;
  member.has_name = true;
  member.name = std::string(1023, 'n');
  ASSERT_TRUE(ReadHeader(testing::Concat({member.Header(), kMarker})));
  EXPECT_EQ(std::string(Item().Name()), member.name);
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE);
}

TEST_F(GzipHeaderTest, LongerNameAndCommentAreCutAndReaderStaysInStep) {
  GzipMember member;
  member.has_name = true;
  member.name = std::string(1024, 'n') + std::string(3000, 'm');
  member.has_comment = true;
  member.comment = std::string(9000, 'c');
  ASSERT_TRUE(ReadHeader(testing::Concat({member.Header(), kMarker})));
  EXPECT_EQ(std::string(Item().Name()), std::string(1023, 'n'));
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE);
}

TEST_F(GzipHeaderTest, TrailingSlashMarksDirectoryAndStays) {
  GzipMember member;
  member.has_name = true;
  member.name = "dir/sub/";
  ASSERT_TRUE(ReadHeader(member.Header()));
  EXPECT_STREQ(Item().Name(), "dir/sub/");
  EXPECT_EQ(Item().Attributes(), ListItemRef::kDirectoryAttribute);

  member.name = "dir/file";
  item_.assign(item_.size(), 0);
  ASSERT_TRUE(ReadHeader(member.Header()));
  EXPECT_EQ(Item().Attributes(), 0u);
}

TEST_F(GzipHeaderTest, EmptyStoredNameGivesDefaultAndLeavesAttributes) {
  GzipMember member;
  member.has_name = true;
  Item().SetAttributes(0x77);
  ASSERT_TRUE(ReadHeader(member.Header()));
  EXPECT_STREQ(Item().Name(), "default");
  EXPECT_EQ(Item().Attributes(), 0x77u);
}

TEST_F(GzipHeaderTest, ExtraFieldRunningPastEndIsNotAnError) {
  GzipMember member;
  member.flags = 0x04;
  std::vector<uint8_t> bytes = member.Header();
  bytes.push_back(0xFF);
  bytes.push_back(0x7F);
  EXPECT_TRUE(ReadHeader(bytes));
}

}  // namespace
}  // namespace gzfmt::gzip
