/*
 * Checks how the header of a gzip member is read: the fixed ten bytes, the optional fields their
 * flags announce, and the header CRC. GzipMember builds the bytes, the fixture writes them to a
 * temporary file, and GzipHeader reads them through an ArchiveReader with the services of a fake
 * host. The steps depend on their order, as each read goes on where the reader was left. Many
 * tests therefore put marker bytes behind the header and read one afterwards, which shows that
 * neither too much nor too little was consumed.
 */
#include "gzip/gzip_header.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/records.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::gzip {
namespace {

using testing::GzipMember;
using Read = MemberRecord::Read;

// Members are built in the order of declaration, so reader_ and host_ must stay above header_,
// which is made from them. Destruction runs backwards: reader_ goes before dir_, the directory
// that holds its file.
class GzipHeaderTest : public ::testing::Test {
 protected:
  // The services come from fake_, whose call log the CRC tests read.
  GzipHeaderTest() { host_.CopyServices(fake_.Table()); }

  void Open(const std::vector<uint8_t>& bytes) {
    // The same file name each time, so a later call within one test replaces the earlier archive.
    testing::WriteFile(dir_.File("h.gz"), bytes);
    EXPECT_TRUE(reader_.OpenArchive(dir_.File("h.gz").c_str()));
  }
  // Writes bytes, opens them and reads the fixed header and the optional fields.
  bool ReadHeader(const std::vector<uint8_t>& bytes) {
    Open(bytes);
    EXPECT_TRUE(header_.ReadFixedHeader());
    // A fresh record, so that a name or read state from an earlier call in the same test cannot
    // pass for a new result.
    member_ = MemberRecord{};
    return header_.ReadOptionalFields(&member_);
  }

  testing::FakeHost fake_;
  host::Host host_;
  testing::TempDir dir_;
  ArchiveReader reader_;
  GzipHeader header_{reader_, host_};
  MemberRecord member_;
};

// A marker after the header shows where the reader stands when the header is done.
const std::vector<uint8_t> kMarker = {0xDE, 0xAD};

TEST_F(GzipHeaderTest, ReadsFixedFields) {
  GzipMember member;
  // Not DEFLATE, which is 8: the header reader hands the method on without judging it.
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
  // Written by hand because ReadHeader expects the fixed header to be complete.
  testing::WriteFile(dir_.File("h.gz"), {0x1F, 0x8B, 8, 0, 0x44, 0x33});
  ASSERT_TRUE(reader_.OpenArchive(dir_.File("h.gz").c_str()));
  EXPECT_FALSE(header_.ReadFixedHeader());
  EXPECT_EQ(header_.Fields().method, 8);
  // MTIME is little-endian and only 0x44 and 0x33 are there; the two missing bytes count as 0xFF,
  // which gives 0xFFFF3344.
  EXPECT_EQ(header_.Fields().mtime, 0xFFFF3344u);
  EXPECT_EQ(header_.Fields().os, 0xFF);
}

// The header CRC comes after every other optional part and covers every byte before it,
// the fixed header, the skipped extra field and the skipped rest of a long name or comment
// included. The builder computes it with zlib.
struct HeaderCrcCase {
  const char* what;
  GzipMember member;
  // The name the record keeps, which is shorter than the one in the header when that was cut.
  std::string stored_name;
};

void PrintTo(const HeaderCrcCase& row, std::ostream* out) {
  *out << row.what;
}

GzipMember CrcOnly() {
  GzipMember member;
  member.header_crc = true;
  return member;
}

GzipMember CrcAfterEveryPart() {
  GzipMember member = CrcOnly();
  member.mtime = 0x5F5E1000;
  member.has_extra = true;
  // 300 is 0x012C, so both bytes of the length field matter.
  member.extra = std::vector<uint8_t>(300, 0x11);
  member.has_name = true;
  member.name = "part.txt";
  member.has_comment = true;
  member.comment = "a comment";
  return member;
}

// Both fields lose a byte to the cut (consumed, then overwritten by the zero) and keep a
// rest that is skipped.
GzipMember CrcAfterFieldsPastTheirRoom() {
  GzipMember member = CrcOnly();
  member.has_name = true;
  // 1023 bytes are kept. The first 'm' is the 1024th byte, the one lost to the zero, and the other
  // 2999 are skipped.
  member.name = std::string(1023, 'n') + std::string(3000, 'm');
  member.has_comment = true;
  member.comment = std::string(8191, 'c') + "d";
  return member;
}

class HeaderCrcTest : public GzipHeaderTest, public ::testing::WithParamInterface<HeaderCrcCase> {};

TEST_P(HeaderCrcTest, MatchingCrcIsReadAfterTheCommentAndAWrongOneIsDamage) {
  GzipMember member = GetParam().member;
  const std::vector<uint8_t> header = member.Header();
  // Without the FHCRC flag no CRC would be checked, and the reads below would prove nothing.
  ASSERT_EQ(header[3] & 0x02, 0x02);
  ASSERT_TRUE(ReadHeader(testing::Concat({header, kMarker})));
  EXPECT_STREQ(member_.name, GetParam().stored_name.c_str());
  EXPECT_EQ(member_.read, Read::kWhole);
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE) << "the reader stands behind the CRC";
  // The host computed it, over every header byte before the CRC field.
  size_t crc_bytes = 0;
  // Each logged call has its byte count right after the parenthesis, where stoul stops at the
  // first character that is no digit. The sum must be taken before the loop below, whose reads add
  // calls to the same log.
  for (const std::string& call : fake_.CallsNamed({"UpdateCrc"}))
    crc_bytes += std::stoul(call.substr(call.find('(') + 1));
  // The two bytes left out are the CRC field itself.
  EXPECT_EQ(crc_bytes, header.size() - 2);

  // One error in the low byte and one in the high byte, so comparing only half of the field would
  // be noticed.
  for (const uint16_t error : {uint16_t{0x0001}, uint16_t{0x8000}}) {
    member.header_crc_error = error;
    EXPECT_FALSE(ReadHeader(testing::Concat({member.Header(), kMarker}))) << error;
    EXPECT_EQ(member_.read, Read::kHeaderCrcBad);
    EXPECT_STREQ(member_.name, GetParam().stored_name.c_str()) << "the name was read all the same";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderCrcTest,
    ::testing::Values(HeaderCrcCase{"fixed_header_alone", CrcOnly(), ""},
                      HeaderCrcCase{"extra_name_and_comment", CrcAfterEveryPart(), "part.txt"},
                      HeaderCrcCase{"name_and_comment_past_their_room",
                                    CrcAfterFieldsPastTheirRoom(), std::string(1023, 'n')}),
    testing::CaseName{});

TEST_F(GzipHeaderTest, HeaderCrcCutShortIsDamage) {
  GzipMember member;
  member.has_name = true;
  member.name = "cut";
  member.header_crc = true;
  std::vector<uint8_t> bytes = member.Header();
  // The CRC is the last part of the header, so this leaves one of its two bytes and the next
  // pop_back leaves none.
  bytes.pop_back();
  EXPECT_FALSE(ReadHeader(bytes));
  bytes.pop_back();
  EXPECT_FALSE(ReadHeader(bytes));
}

TEST_F(GzipHeaderTest, HeaderWithoutCrcFlagIsNotChecked) {
  GzipMember member;
  member.has_name = true;
  member.name = "plain";
  ASSERT_TRUE(ReadHeader(testing::Concat({member.Header(), kMarker})));
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE);
  EXPECT_TRUE(fake_.CallsNamed({"UpdateCrc"}).empty());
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
  EXPECT_STREQ(member_.name, "x");
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE);
}

TEST_F(GzipHeaderTest, NameOf1023BytesIsStoredWhole) {
  GzipMember member;
  member.has_name = true;
  member.name = std::string(1023, 'n');
  // 1023 is the longest name that is kept whole. The marker shows that its terminating zero was
  // consumed as well.
  ASSERT_TRUE(ReadHeader(testing::Concat({member.Header(), kMarker})));
  EXPECT_EQ(std::string(member_.name), member.name);
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE);
}

TEST_F(GzipHeaderTest, LongerNameAndCommentAreCutAndReaderStaysInStep) {
  GzipMember member;
  member.has_name = true;
  // If the bytes past the cut were not consumed, they would be taken for the comment, and the
  // marker would not come next.
  member.name = std::string(1024, 'n') + std::string(3000, 'm');
  member.has_comment = true;
  member.comment = std::string(9000, 'c');
  ASSERT_TRUE(ReadHeader(testing::Concat({member.Header(), kMarker})));
  EXPECT_EQ(std::string(member_.name), std::string(1023, 'n'));
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xDE);
}

TEST_F(GzipHeaderTest, TrailingSlashMarksDirectoryAndStays) {
  GzipMember member;
  member.has_name = true;
  member.name = "dir/sub/";
  ASSERT_TRUE(ReadHeader(member.Header()));
  EXPECT_STREQ(member_.name, "dir/sub/");
  EXPECT_TRUE(member_.NamesDirectory());

  member.name = "dir/file";
  ASSERT_TRUE(ReadHeader(member.Header()));
  EXPECT_FALSE(member_.NamesDirectory());
}

TEST_F(GzipHeaderTest, EmptyStoredNameIsNoNameAndNoDirectory) {
  GzipMember member;
  member.has_name = true;
  // The name flag is set, but the field is only its terminating zero, so there is no last
  // character that could be a slash.
  ASSERT_TRUE(ReadHeader(member.Header()));
  EXPECT_STREQ(member_.name, "");
  EXPECT_FALSE(member_.NamesDirectory());
  EXPECT_EQ(member_.read, Read::kWhole);
}

TEST_F(GzipHeaderTest, ExtraFieldRunningPastEndIsNotAnError) {
  GzipMember member;
  // The flag is set directly, so the builder adds no field and the test appends the length itself:
  // 0xFF 0x7F is 32767, with no data behind it. A complete length is enough for success; a length
  // that is cut gives kNoExtraLength below.
  member.flags = 0x04;
  std::vector<uint8_t> bytes = member.Header();
  bytes.push_back(0xFF);
  bytes.push_back(0x7F);
  EXPECT_TRUE(ReadHeader(bytes));
}

// ReadMember: the fixed fields, the sizes a listing shows and the stored name, as far as
// the header could be read; the reader stands at the DEFLATE data behind an intact one.
struct MemberCase {
  const char* what;
  std::vector<uint8_t> file;
  Read read;
  const char* name;
  // Compared only when read is kWhole; the other rows leave it at 0.
  size_t header_size;  // where the reader stands afterwards, for an intact header
};

GzipMember NamedMember(const char* name) {
  GzipMember member;
  member.has_name = true;
  member.name = name;
  member.mtime = 0x5F5E1000;
  member.os = 11;
  // A flag bit that the gzip format reserves. The intact case still has to read as kWhole, with
  // the bit kept in the record's flags.
  member.flags = 0x20;
  member.has_comment = true;
  member.comment = "said";
  member.header_crc = true;
  member.payload.assign(5000, 'p');
  return member;
}

std::vector<uint8_t> ExtraLengthCut() {
  GzipMember member;
  member.flags = 0x04;
  std::vector<uint8_t> bytes = member.Header();
  bytes.push_back(5);  // one byte of XLEN, then the end
  return bytes;
}

std::vector<uint8_t> WrongHeaderCrc() {
  GzipMember member = NamedMember("damaged.txt");
  member.header_crc_error = 0x0200;
  // A complete member, so its sizes can be read although the CRC is wrong.
  return member.Build();
}

std::vector<MemberCase> MemberCases() {
  return {
      {"intact", NamedMember("notes.txt").Build(), Read::kWhole, "notes.txt",
       NamedMember("notes.txt").Header().size()},
      {"fixed_header_cut", {0x1F, 0x8B, 8, 0, 0x44, 0x33}, Read::kNoFixedHeader, "", 0},
      {"extra_length_cut", ExtraLengthCut(), Read::kNoExtraLength, "", 0},
      {"wrong_header_crc", WrongHeaderCrc(), Read::kHeaderCrcBad, "damaged.txt", 0},
  };
}

class ReadMemberTest : public GzipHeaderTest, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(ReadMemberTest, ReturnsWhatTheHeaderSaysAsFarAsItCouldBeRead) {
  const MemberCase& c = GetParam();
  Open(c.file);
  const MemberRecord member = header_.ReadMember();
  EXPECT_EQ(member.read, c.read);
  EXPECT_STREQ(member.name, c.name);
  if (c.read == Read::kNoFixedHeader) {
    EXPECT_EQ(member.packed_size, 0u);
    EXPECT_FALSE(member.stored_size_read);
    // This file has only six bytes, so indexing c.file[9] below would run past its end.
    return;
  }
  EXPECT_EQ(member.method, c.file[2]);
  EXPECT_EQ(member.flags, c.file[3]);
  EXPECT_EQ(member.mtime, host::LoadU32(c.file.data(), 4));
  EXPECT_EQ(member.os, c.file[9]);
  // Everything behind the fixed header counts, optional fields and trailer included. For
  // extra_length_cut that is 11 - 10 = 1.
  EXPECT_EQ(member.packed_size, c.file.size() - kFixedHeaderSize);
  EXPECT_TRUE(member.stored_size_read);
  // Taken from the last four bytes of the file, wherever the header ended. In extra_length_cut
  // these are header bytes 7 to 9 and the lone length byte.
  EXPECT_EQ(member.stored_size, host::LoadU32(c.file.data(), c.file.size() - 4));
  if (c.read == Read::kWhole) {
    // The stored size lies at the end of the file, so reading it must not leave the reader there.
    EXPECT_EQ(reader_.TellArchive(), c.header_size) << "the reader stands at the DEFLATE data";
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, ReadMemberTest, ::testing::ValuesIn(MemberCases()),
                         testing::CaseName{});

}  // namespace
}  // namespace gzfmt::gzip
