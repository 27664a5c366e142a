/*
 * Drives Listing as a host would: Prepare, Open with the first bytes of a file, GetListItem for
 * each item, then Close. The fixture shares one reader and one header object with the listing,
 * while RecordingTarSide takes the place of the tar code and logs the calls it gets. Test files
 * are built with GzipMember or written as raw bytes, and the checks read the records the listing
 * filled in. DeriveNaming and Prepare also have table tests of their own, and the last suite lists
 * files made by command line tools.
 */
#include "plugin/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

using namespace host;  // records, codes and the service wrapper

using testing::GzipMember;

// A listed time is the seconds since 1970 times kTick, plus kEpoch; the expected times below are
// computed that way.
constexpr uint64_t kEpoch = platform::kUnixEpochAsFileTime;
constexpr uint64_t kTick = platform::kTicksPerSecond;

// The tar side of these listings records what the listing asks of it. Starting a stream
// reads the gzip header, as the real side does, so that later items come from the tar side.
class RecordingTarSide final : public TarListing {
 public:
  explicit RecordingTarSide(gzip::ArchiveReader& reader) : reader_(reader) {}
  void ArchiveOpened(const char*) override { events.push_back("opened"); }
  void BeginTarStream() override {
    events.push_back("begin");
    reader_.SetHeaderPending(false);
  }
  // Ends the list at once and leaves both records alone, so a tar listing in these tests has no
  // items.
  int32_t NextTarEntry(ListItemRef, void*) override {
    events.push_back("next");
    return kListEnd;
  }
  void EndTarStream() override { events.push_back("end"); }

  std::vector<std::string> events;

 private:
  // This is the listing's own reader, held by reference, so the pending flag cleared in
  // BeginTarStream is seen by the listing too. The reader has to outlive this object.
  gzip::ArchiveReader& reader_;
};

// A listing with its own reader and header, driven as the host drives it.
class ListingTest : public ::testing::Test {
 protected:
  // The call sits in the constructor body because format_info_ is declared after listing_ and
  // exists only once all members are built.
  ListingTest() { listing_.Prepare(fake_.Table(), format_info_.data()); }

  // Open gets at most the first 1024 bytes, and a shorter file whole, so a six byte file is passed
  // with size 6. Anything beyond that the listing has to read through the path.
  int32_t OpenFile(const std::string& path) {
    std::vector<uint8_t> head = testing::ReadFile(path);
    if (head.size() > 1024)
      head.resize(1024);
    return listing_.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size()));
  }

  // Can be called again in one test without a Close between; the same name then overwrites the
  // earlier file.
  int32_t OpenBytes(const std::vector<uint8_t>& bytes, const std::string& name = "file.gz") {
    path_ = dir_.File(name);
    testing::WriteFile(path_, bytes);
    return OpenFile(path_);
  }

  // One GetListItem into fresh records; the records keep what the plug-in wrote.
  int32_t Next() {
    item_.assign(ListItemRef::kRecordSize, 0);
    info_.assign(400, 0);
    return listing_.GetListItem(item_.data(), info_.data());
  }

  // A view into item_, not a copy: SetAttributes through it changes the record. Ask for a new one
  // after item_ is assigned again.
  ListItemRef Item() { return ListItemRef(item_.data()); }
  std::string OsName() { return reinterpret_cast<const char*>(info_.data()); }
  uint32_t InfoWord(size_t offset) { return LoadU32(info_.data(), offset); }

  testing::FakeHost fake_;
  testing::TempDir dir_;
  // Each of these is handed to a later one by reference, so the order must stay: reader and host
  // before the header, and all of them before the listing.
  Host host_;
  gzip::ArchiveReader reader_;
  gzip::GzipHeader header_{reader_, host_};
  RecordingTarSide tar_side_{reader_};
  Listing listing_{host_, reader_, header_, tar_side_};
  // Prepare writes the word at offset 124 even when the size word claims less, so this buffer has
  // to be roomy although its size word is zero.
  std::vector<uint8_t> format_info_ = std::vector<uint8_t>(256, 0);
  std::vector<uint8_t> item_;
  std::vector<uint8_t> info_;
  std::string path_;
};

struct NamingCase {
  const char* what;
  const char* file_name;
  const char* default_name;
  bool tar_mode;
};

class DeriveNamingTest : public ::testing::TestWithParam<NamingCase> {};

TEST_P(DeriveNamingTest, GivesDefaultNameAndTarMode) {
  const ArchiveNaming naming = DeriveNaming(GetParam().file_name);
  EXPECT_STREQ(naming.default_name, GetParam().default_name);
  EXPECT_EQ(naming.tar_mode, GetParam().tar_mode);
}

// The last extension is cut, and tgz, hmx and hmz put a lower case ".tar" in its place. What
// remains is tar if it ends in .tar in any case, or in .tar with one bracketed digit. In
// ".tar[7]z" the sixth and seventh characters are "7]", which is enough; in ".tar[12]" they are
// "12", so tar mode stays off. A lone "image.tar" loses its .tar as the archive extension and is
// not tar mode either.
INSTANTIATE_TEST_SUITE_P(
    ArchiveNames, DeriveNamingTest,
    ::testing::Values(NamingCase{"tar_gz", "data.tar.gz", "data.tar", true},
                      NamingCase{"tgz_upper", "DATA.TGZ", "DATA.tar", true},
                      NamingCase{"hmz", "pack.hmz", "pack.tar", true},
                      NamingCase{"hmx_mixed_case", "pack.HmX", "pack.tar", true},
                      NamingCase{"tar_upper", "x.TAR.GZ", "x.TAR", true},
                      NamingCase{"numbered_tar", "backup.tar[2].gz", "backup.tar[2]", true},
                      NamingCase{"only_6th_7th_examined", "x.tar[7]z.gz", "x.tar[7]z", true},
                      NamingCase{"two_digits", "x.tar[12].gz", "x.tar[12]", false},
                      NamingCase{"plain", "notes.txt.gz", "notes.txt", false},
                      NamingCase{"no_extension", "notes", "notes", false},
                      NamingCase{"tar_is_cut_like_any", "image.tar", "image", false},
                      NamingCase{"nothing_before_extension", ".gz", "", false}),
    testing::CaseName{});

// The 1500 letters alone exceed the limit, so the ".tar" that would replace ".tgz" falls off the
// end as well.
TEST(DeriveNaming, CutsOverlongNameTo1023Bytes) {
  const std::string name = std::string(1500, 'a') + ".tgz";
  const ArchiveNaming naming = DeriveNaming(name.c_str());
  EXPECT_EQ(std::string(naming.default_name), std::string(1023, 'a'));
}

struct FormatInfoCase {
  const char* what;
  int32_t size;
  bool large_word_cleared;
};

class PrepareTest : public ::testing::TestWithParam<FormatInfoCase> {};

TEST_P(PrepareTest, WritesDescriptionAndClearsLargeWordOnlyBeyond128) {
  testing::FakeHost fake;
  Host host;
  gzip::ArchiveReader reader;
  gzip::GzipHeader header(reader, host);
  RecordingTarSide tar_side(reader);
  Listing listing(host, reader, header, tar_side);
  std::vector<uint8_t> info(256, 0xEE);
  // The host states the size of its record in the first word, and the word at offset 128 may be
  // written only if that size is above 128. Minus one is stored as 0xFFFFFFFF and must still count
  // as small, so the comparison has to be signed.
  StoreU32(info.data(), 0, static_cast<uint32_t>(GetParam().size));
  listing.Prepare(fake.Table(), info.data());

  const std::vector<uint8_t> signature = {0x1F, 0x00, 0x8B, 0x00, 0x02, 0x01};
  EXPECT_EQ(std::vector<uint8_t>(info.begin() + 4, info.begin() + 10), signature);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 84), "gz|tgz|hmx|hmz");
  EXPECT_EQ(LoadU32(info.data(), 124), 1u);
  EXPECT_EQ(LoadU32(info.data(), 128), GetParam().large_word_cleared ? 0u : 0xEEEEEEEEu);
  // Bytes the plug-in does not own keep what the host put there.
  EXPECT_EQ(info[10], 0xEE);
  // The extension list has 14 characters from offset 84, so its zero byte is at 98 and 99 is the
  // first byte past it. Likewise 10 follows the signature, and 132 follows the word at 128.
  EXPECT_EQ(info[99], 0xEE);
  EXPECT_EQ(info[132], 0xEE);
  EXPECT_TRUE(host.Prepared());
}

INSTANTIATE_TEST_SUITE_P(Sizes, PrepareTest,
                         ::testing::Values(FormatInfoCase{"exactly_128", 128, false},
                                           FormatInfoCase{"size_129", 129, true},
                                           FormatInfoCase{"negative", -1, false}),
                         testing::CaseName{});

// The first refusal has a wrong second byte, the other has the right bytes but a stated size of 1.
// Both must fail before the naming is touched, so the names of first.tgz survive.
TEST_F(ListingTest, OpenRefusesShortOrForeignDataAndKeepsNaming) {
  ASSERT_EQ(OpenBytes(GzipMember{}.Build(), "first.tgz"), 1);
  const uint8_t foreign[] = {0x1F, 0x8C, 0};
  EXPECT_EQ(listing_.Open("other.gz", foreign, 3), 0);
  const uint8_t magic[] = {0x1F, 0x8B};
  EXPECT_EQ(listing_.Open("other.gz", magic, 1), 0);
  EXPECT_STREQ(listing_.DefaultName(), "first.tar");
  EXPECT_TRUE(listing_.TarMode());
}

// Here the two leading bytes are right, so the naming is replaced before the file is looked for,
// and the failed open does not restore it.
TEST_F(ListingTest, OpenOfMissingFileFailsAfterSettingNaming) {
  const uint8_t magic[] = {0x1F, 0x8B};
  EXPECT_EQ(listing_.Open(dir_.File("gone.txt.gz").c_str(), magic, 2), 0);
  EXPECT_STREQ(listing_.DefaultName(), "gone.txt");
  EXPECT_FALSE(listing_.TarMode());
}

TEST_F(ListingTest, ListsOnePlainItemThenEnds) {
  GzipMember member;
  member.has_name = true;
  member.name = "report.txt";
  member.mtime = 1700000000;
  member.payload.assign(5000, 'r');
  const std::vector<uint8_t> bytes = member.Build();
  ASSERT_EQ(OpenBytes(bytes), 1);

  ASSERT_EQ(Next(), kListItem);
  EXPECT_STREQ(Item().Name(), "report.txt");
  EXPECT_EQ(Item().UnpackedSize(), 5000u);
  // Only the fixed ten byte header is taken off; the stored name and the trailer still count as
  // packed data.
  EXPECT_EQ(Item().PackedSize(), bytes.size() - 10);
  EXPECT_EQ(Item().Attributes(), 0u);
  EXPECT_EQ(Item().Time(), 1700000000ULL * kTick + kEpoch);
  EXPECT_EQ(OsName(), "UNIX");

  EXPECT_EQ(Next(), kListEnd);
  std::vector<uint8_t> arc_info(64, 0);
  EXPECT_EQ(listing_.Close(arc_info.data()), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(arc_info.data()), "GZIP");
  // The listing reports through results only.
  EXPECT_TRUE(fake_.Errors().empty());
}

// Close returns 0 and must not write the format name, which the 0x55 filling would reveal.
TEST_F(ListingTest, WithoutOpenNothingIsListedOrClosed) {
  EXPECT_EQ(Next(), kListEnd);
  std::vector<uint8_t> arc_info(64, 0x55);
  EXPECT_EQ(listing_.Close(arc_info.data()), 0);
  EXPECT_EQ(arc_info[0], 0x55);
}

// The file is nothing but the fixed header, so the packed size is 10 - 10 = 0. Its last four bytes
// start at offset 6, where the upper half of the time (03 04) lies, and they are still read as the
// unpacked size. The non-zero time keeps that value from being zero by chance.
TEST_F(ListingTest, TenByteFileHasNoPackedDataAndSizeFromItsLastFourBytes) {
  GzipMember member;
  member.mtime = 0x04030201;
  const std::vector<uint8_t> bytes = member.Header();
  ASSERT_EQ(bytes.size(), 10u);
  ASSERT_EQ(OpenBytes(bytes), 1);
  ASSERT_EQ(Next(), kListItem);
  EXPECT_EQ(Item().PackedSize(), 0u);
  EXPECT_EQ(Item().UnpackedSizeLow(), LoadU32(bytes.data(), 6));
}

TEST_F(ListingTest, UnpackedSizeHighHalfIsLeftAlone) {
  ASSERT_EQ(OpenBytes(GzipMember{}.Build()), 1);
  // Filled by hand because Next would clear the record. A gzip trailer holds only 32 bits of size,
  // and the listing writes just that low half, so the host's upper half stays.
  item_.assign(ListItemRef::kRecordSize, 0);
  StoreU32(item_.data(), ListItemRef::kUnpackedSizeOffset + 4, 0xABCD);
  info_.assign(400, 0);
  ASSERT_EQ(listing_.GetListItem(item_.data(), info_.data()), kListItem);
  EXPECT_EQ(LoadU32(item_.data(), ListItemRef::kUnpackedSizeOffset + 4), 0xABCDu);
}

struct TimeCase {
  const char* what;
  uint32_t mtime;
  int64_t seconds;  // since 1970, UTC
};

class ListingTimeTest : public ListingTest, public ::testing::WithParamInterface<TimeCase> {};

// 0xFFFFFFFF is read as -1, which lists as kEpoch - kTick. Read as unsigned it would land in 2106.
TEST_P(ListingTimeTest, ReadsMtimeAsSignedSeconds) {
  GzipMember member;
  member.mtime = GetParam().mtime;
  ASSERT_EQ(OpenBytes(member.Build()), 1);
  ASSERT_EQ(Next(), kListItem);
  EXPECT_EQ(static_cast<int64_t>(Item().Time()),
            GetParam().seconds * static_cast<int64_t>(kTick) + static_cast<int64_t>(kEpoch));
}

INSTANTIATE_TEST_SUITE_P(Mtimes, ListingTimeTest,
                         ::testing::Values(TimeCase{"one_second_before_1970", 0xFFFFFFFFu, -1},
                                           TimeCase{"lowest_signed_1901_12_13", 0x80000000u,
                                                    -2147483648LL},
                                           TimeCase{"ordinary", 1234567890u, 1234567890}),
                         testing::CaseName{});

// A zero time in a gzip header means that none was stored, so the archive file's own time is
// listed. The reader is asked after Open because it needs the file open.
TEST_F(ListingTest, MtimeZeroListsTheArchiveFileOwnTime) {
  ASSERT_EQ(OpenBytes(GzipMember{}.Build()), 1);
  platform::FileTime expected = 0;
  ASSERT_TRUE(reader_.LastWriteTime(&expected));
  ASSERT_EQ(Next(), kListItem);
  EXPECT_EQ(Item().Time(), expected);
  EXPECT_NE(expected, 0u);
}

struct OsCase {
  const char* what;
  uint8_t code;
  const char* name;
};

class ListingOsTest : public ListingTest, public ::testing::WithParamInterface<OsCase> {};

TEST_P(ListingOsTest, NamesTheOperatingSystemOrLeavesFieldAlone) {
  GzipMember member;
  member.os = GetParam().code;
  ASSERT_EQ(OpenBytes(member.Build()), 1);
  item_.assign(ListItemRef::kRecordSize, 0);
  info_.assign(400, 0);
  // Five bytes include the terminator. Code 4 has an empty name, which is written over "keep",
  // while code 255 has no name at all and leaves it.
  std::memcpy(info_.data(), "keep", 5);
  ASSERT_EQ(listing_.GetListItem(item_.data(), info_.data()), kListItem);
  EXPECT_EQ(OsName(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(OsCodes, ListingOsTest,
                         ::testing::Values(OsCase{"unix", 3, "UNIX"}, OsCase{"empty_entry", 4, ""},
                                           OsCase{"windows_nt", 11, "Windows NT"},
                                           OsCase{"primos", 15, "PRIMOS"},
                                           OsCase{"no_entry", 255, "keep"}),
                         testing::CaseName{});

TEST_F(ListingTest, ReportsCommentAndEncryptedFlags) {
  GzipMember member;
  member.has_comment = true;
  member.comment = "a comment";
  member.flags = 0x20;
  ASSERT_EQ(OpenBytes(member.Build()), 1);
  ASSERT_EQ(Next(), kListItem);
  EXPECT_EQ(InfoWord(ArcItemInfoRef::kCommentFlagOffset), 1u);
  EXPECT_EQ(InfoWord(ArcItemInfoRef::kEncryptedFlagOffset), 1u);

  // The same listing opens a second file here, so neither flag may carry over from the first
  // header.
  ASSERT_EQ(OpenBytes(GzipMember{}.Build()), 1);
  ASSERT_EQ(Next(), kListItem);
  EXPECT_EQ(InfoWord(ArcItemInfoRef::kCommentFlagOffset), 0u);
  EXPECT_EQ(InfoWord(ArcItemInfoRef::kEncryptedFlagOffset), 0u);
}

TEST_F(ListingTest, HeaderWithoutNameGivesDefaultName) {
  ASSERT_EQ(OpenBytes(GzipMember{}.Build(), "notes.txt.gz"), 1);
  ASSERT_EQ(Next(), kListItem);
  EXPECT_STREQ(Item().Name(), "notes.txt");
}

TEST_F(ListingTest, HeaderWithoutNameGivesDefaultNameWhateverTheRecordHeld) {
  ASSERT_EQ(OpenBytes(GzipMember{}.Build(), "notes.txt.gz"), 1);
  // With no zero byte in the record, the name reads correctly only if the listing writes its own
  // terminator.
  item_.assign(ListItemRef::kRecordSize, 'x');  // no zero byte anywhere
  info_.assign(400, 0);
  ASSERT_EQ(listing_.GetListItem(item_.data(), info_.data()), kListItem);
  EXPECT_STREQ(Item().Name(), "notes.txt");
}

// The header says a name is present, but it is empty, so it counts as missing. The attributes are
// written only for a real stored name, and 0x77 therefore stays.
TEST_F(ListingTest, EmptyStoredNameListsTheDefaultNameAndLeavesTheAttributes) {
  GzipMember member;
  member.has_name = true;
  ASSERT_EQ(OpenBytes(member.Build(), "notes.txt.gz"), 1);
  item_.assign(ListItemRef::kRecordSize, 0);
  Item().SetAttributes(0x77);
  info_.assign(400, 0);
  ASSERT_EQ(listing_.GetListItem(item_.data(), info_.data()), kListItem);
  EXPECT_STREQ(Item().Name(), "notes.txt");
  EXPECT_EQ(Item().Attributes(), 0x77u);
}

TEST_F(ListingTest, StoredNameEndingInASlashListsADirectory) {
  GzipMember member;
  member.has_name = true;
  member.name = "dir/sub/";
  ASSERT_EQ(OpenBytes(member.Build()), 1);
  ASSERT_EQ(Next(), kListItem);
  EXPECT_STREQ(Item().Name(), "dir/sub/");
  EXPECT_EQ(Item().Attributes(), ListItemRef::kDirectoryAttribute);
}

// Open looks only at the leading bytes and accepts these six; the missing four show up when the
// first item is asked for. The error is given once, and the next call ends the list.
TEST_F(ListingTest, FixedHeaderCutShortIsBadDataThenTheListEnds) {
  ASSERT_EQ(OpenBytes({0x1F, 0x8B, 8, 0, 0, 0}), 1);
  EXPECT_EQ(Next(), kListBadData);
  EXPECT_EQ(Next(), kListEnd);
}

TEST_F(ListingTest, ExtraLengthCutShortIsBadData) {
  GzipMember member;
  // Flag 0x04 announces an extra field, whose length takes two bytes.
  member.flags = 0x04;
  std::vector<uint8_t> bytes = member.Header();
  bytes.push_back(5);  // one byte of XLEN, then the end
  ASSERT_EQ(OpenBytes(bytes), 1);
  EXPECT_EQ(Next(), kListBadData);
}

TEST_F(ListingTest, HeaderCrcIsCheckedAndAWrongOneIsBadData) {
  GzipMember member;
  member.has_name = true;
  member.name = "checked.txt";
  member.mtime = 1600000000;
  member.has_comment = true;
  member.comment = "with a header CRC";
  member.header_crc = true;
  member.payload.assign(3000, 'h');
  const std::vector<uint8_t> bytes = member.Build();
  ASSERT_EQ(OpenBytes(bytes), 1);
  ASSERT_EQ(Next(), kListItem);
  EXPECT_STREQ(Item().Name(), "checked.txt");
  EXPECT_EQ(Item().Time(), 1600000000ULL * kTick + kEpoch);
  EXPECT_EQ(Item().UnpackedSize(), 3000u);
  EXPECT_EQ(Item().PackedSize(), bytes.size() - 10);

  // The member is the one that just listed well, apart from its stored header CRC, so the failure
  // can have no other cause.
  member.header_crc_error = 0x0400;
  ASSERT_EQ(OpenBytes(member.Build()), 1);
  EXPECT_EQ(Next(), kListBadData);
  EXPECT_EQ(Next(), kListEnd);
}

// A header that cannot be read whole still describes the item as far as it was read
// before the damage; the rest of the host's records stays as the host left it.
struct DamagedHeaderCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int32_t result;
  const char* written;  // the parts of the records that changed, in record order
};

std::vector<uint8_t> ExtraLengthCut() {
  GzipMember member;
  member.flags = 0x04;
  std::vector<uint8_t> bytes = member.Header();
  bytes.push_back(5);  // one byte of XLEN, then the end
  return bytes;
}

// A null name leaves the name field out of the header altogether, which is not the same as an
// empty one.
std::vector<uint8_t> WithWrongHeaderCrc(const char* name) {
  GzipMember member;
  if (name != nullptr) {
    member.has_name = true;
    member.name = name;
  }
  member.mtime = 1600000000;
  member.header_crc = true;
  member.header_crc_error = 0x0100;
  return member.Build();
}

std::vector<uint8_t> IntactDirectory() {
  GzipMember member;
  member.has_name = true;
  member.name = "dir/";
  member.mtime = 1600000000;
  return member.Build();
}

class DamagedHeaderTest : public ListingTest,
                          public ::testing::WithParamInterface<DamagedHeaderCase> {};

TEST_P(DamagedHeaderTest, DescribesTheItemAsFarAsTheHeaderWasRead) {
  ASSERT_EQ(OpenBytes(GetParam().bytes), 1);
  // Both records are filled with one byte value, so a part counts as written once a byte in it
  // differs.
  constexpr uint8_t kUntouched = 0xEE;
  item_.assign(ListItemRef::kRecordSize, kUntouched);
  info_.assign(400, kUntouched);
  EXPECT_EQ(listing_.GetListItem(item_.data(), info_.data()), GetParam().result);

  // Looks at the bytes from "from" up to but not including "to".
  const auto changed = [&](const std::vector<uint8_t>& record, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      if (record[i] != kUntouched)
        return true;
    }
    return false;
  };
  std::string written;
  // Joins the changed parts with single spaces, in the order of the calls below, so that one
  // string comparison covers both records.
  const auto note = [&](bool part_changed, const char* part) {
    if (part_changed)
      written += written.empty() ? part : std::string(" ") + part;
  };
  note(changed(item_, ListItemRef::kNameOffset, kPathCapacity), "name");
  note(changed(item_, ListItemRef::kUnpackedSizeOffset, ListItemRef::kPackedSizeOffset),
       "unpacked");
  note(changed(item_, ListItemRef::kPackedSizeOffset, ListItemRef::kAttributesOffset), "packed");
  note(changed(item_, ListItemRef::kAttributesOffset, ListItemRef::kTimeOffset), "attributes");
  note(changed(item_, ListItemRef::kTimeOffset, ListItemRef::kTimeOffset + 8), "time");
  note(changed(info_, 0, info_.size()), "info");
  EXPECT_EQ(written, GetParam().written);
}

// The rows show the order of writing. A cut fixed header writes nothing, and the sizes follow once
// it is whole. The name comes next, with attributes only if it was stored. Time and info wait for
// an intact header: the wrong CRC rows carry a time, yet none is written.
INSTANTIATE_TEST_SUITE_P(
    Headers, DamagedHeaderTest,
    ::testing::Values(
        DamagedHeaderCase{"fixed_header_cut", {0x1F, 0x8B, 8, 0, 0, 0}, kListBadData, ""},
        DamagedHeaderCase{"extra_length_cut", ExtraLengthCut(), kListBadData, "unpacked packed"},
        DamagedHeaderCase{"wrong_header_crc_after_a_name", WithWrongHeaderCrc("dir/"), kListBadData,
                          "name unpacked packed attributes"},
        DamagedHeaderCase{"wrong_header_crc_without_a_name", WithWrongHeaderCrc(nullptr),
                          kListBadData, "name unpacked packed"},
        DamagedHeaderCase{"intact", IntactDirectory(), kListItem,
                          "name unpacked packed attributes time info"}),
    testing::CaseName{});

TEST_F(ListingTest, CompressedTarIsListedByTheTarSide) {
  // The .tgz name alone switches to the tar side; the contents are not a tar archive.
  ASSERT_EQ(OpenBytes(GzipMember{}.Build(), "a.tgz"), 1);
  EXPECT_EQ(Next(), kListEnd);
  std::vector<uint8_t> arc_info(64, 0);
  EXPECT_EQ(listing_.Close(arc_info.data()), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(arc_info.data()), "TAR+GZIP");
  // Comparing the whole list also shows that the stream is begun once and ended once.
  EXPECT_EQ(tar_side_.events, (std::vector<std::string>{"opened", "begin", "next", "end"}));
}

// Files written by real tools list with their stored names, times and sizes.
struct ToolCase {
  const char* what;
  const char* command;  // %s: the input file; writes the .gz next to it
};

class RealFileListingTest : public ListingTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(RealFileListingTest, ListsStoredNameTimeAndSize) {
#if defined(_WIN32)
  GTEST_SKIP() << "the Unix tools that make these files are not there under Windows";
#endif
  const std::string input = dir_.File("input.txt");
  std::string text;
  // The numbers 0 to 2999 give 18000 fixed characters and 10890 digits, 28890 bytes in all, which
  // is the unpacked size expected below.
  for (int i = 0; i < 3000; ++i)
    text += "line " + std::to_string(i) + "\n";
  testing::WriteFile(input, std::vector<uint8_t>(text.begin(), text.end()));
  // Thirty days back, so the time stored in the header cannot be mistaken for that of the freshly
  // written archive.
  std::filesystem::last_write_time(
      input, std::filesystem::file_time_type::clock::now() - std::chrono::hours(30 * 24));
  // The default name would be "stored", so listing "input.txt" proves that the name came from the
  // header.
  const std::string out = dir_.File("stored.gz");

  char command[2048];
  std::snprintf(command, sizeof(command), GetParam().command, input.c_str(), out.c_str());
  // A tool that is missing or fails skips its row, so the suite also passes on machines without
  // it.
  if (std::system(command) != 0)
    GTEST_SKIP() << "tool not available: " << command;

  struct stat st {};
  ASSERT_EQ(::stat(input.c_str(), &st), 0);
  ASSERT_EQ(OpenFile(out), 1);
  ASSERT_EQ(Next(), kListItem);
  EXPECT_STREQ(Item().Name(), "input.txt");
  EXPECT_EQ(Item().UnpackedSize(), text.size());
  EXPECT_EQ(Item().Time(), static_cast<uint64_t>(st.st_mtime) * kTick + kEpoch);
  EXPECT_EQ(Item().PackedSize(), std::filesystem::file_size(out) - 10);
}

// Each command takes the input path first and the output path second. The gzip and pigz rows ask
// for name and time with -N; the Python row passes the bare file name and the time itself.
INSTANTIATE_TEST_SUITE_P(
    Tools, RealFileListingTest,
    ::testing::Values(
        ToolCase{"gzip", "gzip -N -c '%s' > '%s'"}, ToolCase{"pigz", "pigz -N -c '%s' > '%s'"},
        ToolCase{"python_gzip",
                 "python3 -c \"import gzip,os,sys; p=sys.argv[1]; "
                 "f=open(sys.argv[2],'wb'); g=gzip.GzipFile(os.path.basename(p),'wb',9,f,"
                 "os.stat(p).st_mtime); g.write(open(p,'rb').read()); g.close()\" '%s' '%s'"}),
    testing::CaseName{});

}  // namespace
}  // namespace gzfmt::plugin
