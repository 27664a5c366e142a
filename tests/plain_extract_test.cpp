// Extraction and testing of plain gzip files, end to end: the host's calls in order,
// the bytes and times on disk, compared with what gzip itself makes of the same files.
// Every test extracts into a fresh, empty destination that is the current directory;
// archives are written beside it, never inside.
#include "plugin/plain_extractor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ios>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#endif

#include "deflate/format.h"
#include "plugin/plugin_context.h"
#include "tests/support/case_name.h"
#include "tests/support/deflate_bit_writer.h"
#include "tests/support/extract_request.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/plugin_library.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

using namespace host;  // records, codes and the service wrapper

namespace fs = std::filesystem;
using testing::GzipMember;

GzipMember Named(const std::string& name, std::vector<uint8_t> payload, uint32_t mtime = 0) {
  GzipMember member;
  member.has_name = true;
  member.name = name;
  member.payload = std::move(payload);
  member.mtime = mtime;
  return member;
}

// Flips the stored CRC-32 of the member that ends at `end` in bytes.
void BreakCrcOfMemberEndingAt(std::vector<uint8_t>& bytes, size_t end) {
  bytes[end - 8] ^= 0x01;
}

platform::FileTime LastWriteTime(const std::string& path) {
  platform::ArchiveFile file;
  platform::FileTime time = 0;
  if (file.Open(path.c_str()))
    file.LastWriteTime(&time);
  return time;
}

constexpr platform::FileTime AtUnixSeconds(uint32_t seconds) {
  return platform::kUnixEpochAsFileTime + uint64_t{seconds} * platform::kTicksPerSecond;
}

using Options = testing::ExtractFlags;

// The plug-in's whole context, driven as a host drives it: Open and Close for the
// listing, then Extract. The destination is the current directory during each test.
class PlainExtractTest : public testing::ExtractionFixture {
 protected:
  int32_t Extract(const std::vector<uint8_t>& bytes, Options options = {},
                  const std::string& archive_name = "archive.gz") {
    return ExtractFile(WriteArchive(bytes, archive_name), options);
  }

  // Everything in the destination, as relative paths with '/'.
  std::vector<std::string> DestinationContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dest_))
      names.push_back(fs::relative(entry.path(), dest_).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<uint8_t> Output(const std::string& name) const {
    return testing::ReadFile((dest_ / name).string());
  }
};

// --- The order of the host's calls ------------------------------------------------------

TEST_F(PlainExtractTest, ExtractsAFileWithTheHostsCallsInOrder) {
  const std::vector<uint8_t> data = testing::CompressibleData(20000);
  EXPECT_EQ(Extract(Named("note.txt", data, 1000000001).Build()), 1);
  uint32_t dos = 0;
  platform::FileTime local = 0;
  ASSERT_TRUE(platform::FileTimeToLocalFileTime(AtUnixSeconds(1000000001), &local));
  ASSERT_TRUE(platform::FileTimeToDosDateTime(local, &dos));
  char ask[64];
  std::snprintf(ask, sizeof(ask), "AskOverwrite(note.txt,20000,0x%08X)", dos);
  EXPECT_EQ(fake_.CallsWithoutDataTraffic(),
            (std::vector<std::string>{"IsItemSelected(note.txt)", "ShowItemName(0,note.txt)", ask,
                                      "CreateItemPath(note.txt)", "IsCancelled()=0",
                                      "IsCancelled()=0", "IsCancelled()=0"}));
  EXPECT_EQ(Output("note.txt"), data);
  EXPECT_EQ(fake_.received, data);
  // The file shows the item time, rounded down to an even second.
  EXPECT_EQ(LastWriteTime((dest_ / "note.txt").string()), AtUnixSeconds(1000000000));
}

#if !defined(_WIN32)
// gzip -d gives its output the archive's own mode, umask or not; so does the plug-in, but
// for the set-user-ID, set-group-ID and sticky bits, which it never sets.
TEST_F(PlainExtractTest, TheOutputTakesTheArchivesBitsWhateverTheUmask) {
  const std::vector<uint8_t> archive = Named("out", {'d', 'a', 't', 'a'}).Build();
  const mode_t umask_before = ::umask(077);
  for (const unsigned mode : {0751u, 0604u, 0666u, 0400u, 04751u, 02755u, 01777u}) {
    const std::string path = WriteArchive(archive, "archive.gz");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_EQ(ExtractFile(path), 1);
    struct stat info {};
    ASSERT_EQ(::stat((dest_ / "out").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode & 0777) << std::oct << mode;
    EXPECT_EQ(Output("out"), (std::vector<uint8_t>{'d', 'a', 't', 'a'}));
    fs::remove(dest_ / "out");
    fs::remove(path);
  }
  ::umask(umask_before);
}
#endif

TEST_F(PlainExtractTest, ReturnsZeroOnlyWhenTheArchiveCannotBeOpened) {
  context_->listing.Open("x.gz", reinterpret_cast<const uint8_t*>("\x1f\x8b"), 2);
  fake_.calls.clear();
  EXPECT_EQ(context_->extractor.Extract(
                testing::ExtractRequest((inputs_ / "missing.gz").string()).data()),
            0);
  EXPECT_TRUE(fake_.calls.empty());
  // An item that fails still closes the archive: 1.
  EXPECT_EQ(Extract({0x1F, 0x8B, 0x09, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3}), 1);
}

// --- Members and trailers ---------------------------------------------------------------

struct MemberCase {
  const char* what;
  bool break_first;
  bool break_second;
  size_t crc_errors;
};

class TwoMembersTest : public PlainExtractTest, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(TwoMembersTest, DecodeIntoOneOutputAndCheckEachCrc) {
  const std::vector<uint8_t> first = testing::CompressibleData(70000, 1);
  const std::vector<uint8_t> second = testing::CompressibleData(40000, 2);
  const std::vector<uint8_t> a = Named("first.bin", first, 1200000000).Build();
  const std::vector<uint8_t> b = Named("second.bin", second, 1300000000).Build();
  std::vector<uint8_t> bytes = testing::Concat({a, b});
  if (GetParam().break_first)
    BreakCrcOfMemberEndingAt(bytes, a.size());
  if (GetParam().break_second)
    BreakCrcOfMemberEndingAt(bytes, bytes.size());

  EXPECT_EQ(Extract(bytes), 1);
  EXPECT_EQ(fake_.Errors(),
            std::vector<std::string>(GetParam().crc_errors, "ShowError(0,first.bin)"));
  // One output under the first name, with both members; a mismatch keeps it, timed.
  EXPECT_EQ(DestinationContents(), std::vector<std::string>{"first.bin"});
  EXPECT_EQ(Output("first.bin"), testing::Concat({first, second}));
  EXPECT_EQ(LastWriteTime((dest_ / "first.bin").string()), AtUnixSeconds(1200000000));
}

INSTANTIATE_TEST_SUITE_P(Crcs, TwoMembersTest,
                         ::testing::Values(MemberCase{"both_intact", false, false, 0},
                                           MemberCase{"first_broken", true, false, 1},
                                           MemberCase{"second_broken", false, true, 1},
                                           MemberCase{"both_broken", true, true, 2}),
                         testing::CaseName{});

// Each member's ISIZE is compared as much as its CRC-32, and a later member's header CRC
// is checked as the first one's is: a damaged header is bad data, nothing behind it is
// decoded, and the output, which lacks the rest of the file, is removed.
struct MemberFaultCase {
  const char* what;
  size_t member;        // 0 or 1: which of two members is changed
  bool size_field;      // the trailer's ISIZE changed, else its CRC-32
  bool bad_header_crc;  // instead: a header CRC that differs
  const char* error;    // the one report
  bool output_kept;     // the output holds both members
};

void PrintTo(const MemberFaultCase& row, std::ostream* out) {
  *out << row.what;
}

class MemberFaultTest : public PlainExtractTest,
                        public ::testing::WithParamInterface<MemberFaultCase> {};

TEST_P(MemberFaultTest, IsReportedOnceInBothModes) {
  const MemberFaultCase& row = GetParam();
  const std::vector<uint8_t> first = testing::CompressibleData(30000, 1);
  const std::vector<uint8_t> second = testing::CompressibleData(20000, 2);
  GzipMember members[2] = {Named("m.bin", first), Named("second", second)};
  for (GzipMember& member : members)
    member.header_crc = true;
  if (row.bad_header_crc)
    members[row.member].header_crc_error = 0x0400;
  std::vector<uint8_t> parts[2] = {members[0].Build(), members[1].Build()};
  if (!row.bad_header_crc)
    parts[row.member][parts[row.member].size() - (row.size_field ? 4 : 8)] ^= 0x10;
  const std::vector<uint8_t> bytes = testing::Concat({parts[0], parts[1]});

  for (const bool testing : {true, false}) {
    SCOPED_TRACE(testing ? "testing" : "extracting");
    EXPECT_EQ(Extract(bytes, {.testing = testing}), 1);
    EXPECT_EQ(fake_.Errors(), std::vector<std::string>{row.error});
  }
  if (row.output_kept) {
    EXPECT_EQ(Output("m.bin"), testing::Concat({first, second}));
  } else {
    EXPECT_TRUE(DestinationContents().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MemberFaultTest,
    ::testing::Values(
        MemberFaultCase{"isize_of_the_first", 0, true, false, "ShowError(0,m.bin)", true},
        MemberFaultCase{"isize_of_the_second", 1, true, false, "ShowError(0,m.bin)", true},
        MemberFaultCase{"crc_of_the_first", 0, false, false, "ShowError(0,m.bin)", true},
        MemberFaultCase{"header_crc_of_the_second", 1, false, true, "ShowError(4,null)", false},
        // The first member's damaged header fails the item before anything is written.
        MemberFaultCase{"header_crc_of_the_first", 0, false, true, "ShowError(4,null)", false}),
    testing::CaseName{});

struct TrailingCase {
  const char* what;
  std::vector<uint8_t> tail;
};

class TrailingBytesTest : public PlainExtractTest,
                          public ::testing::WithParamInterface<TrailingCase> {};

TEST_P(TrailingBytesTest, EndTheFileWithoutAMessage) {
  const std::vector<uint8_t> data = testing::CompressibleData(5000);
  EXPECT_EQ(Extract(testing::Concat({Named("t.bin", data).Build(), GetParam().tail})), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(Output("t.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, TrailingBytesTest,
    ::testing::Values(TrailingCase{"nothing", {}},
                      TrailingCase{"zero_padding", std::vector<uint8_t>(512, 0)},
                      TrailingCase{"garbage", {'j', 'u', 'n', 'k', 0, 1, 2, 3, 4, 5, 6, 7, 8}},
                      TrailingCase{"magic_but_under_ten_bytes", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0}},
                      TrailingCase{"one_byte", {0x1F}}),
    testing::CaseName{});

TEST_F(PlainExtractTest, ArchiveCutInsideTheDataIsReportedOnceAndItsOutputDeleted) {
  std::vector<uint8_t> bytes = Named("cut.bin", testing::CompressibleData(300000)).Build();
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(Extract(bytes), 1);
  // The decoder's report is the one: the trailer it never reached adds no CRC error.
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(13,null)"});
  EXPECT_TRUE(DestinationContents().empty());
}

TEST_F(PlainExtractTest, AFailedBlockIsDamageEvenWhenTheTrailerMatches) {
  const std::vector<uint8_t> data = testing::CompressibleData(3000);
  EXPECT_EQ(Extract(testing::MemberEndingInABadBlock(data), {.testing = true}), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(0,archive)"});
  EXPECT_EQ(fake_.received, data);
}

// A distance that reaches before the first byte of a stream finds zeros. The window must
// not still hold the previous archive's bytes, which would leak from one into the next.
TEST_F(PlainExtractTest, ADistanceBeforeTheStartCopiesZerosNotTheLastArchivesBytes) {
  EXPECT_EQ(Extract(Named("first", testing::CompressibleData(50000)).Build(), {.testing = true}),
            1);
  ASSERT_EQ(fake_.received, testing::CompressibleData(50000));

  testing::DeflateBitWriter stream;
  stream.BlockHeader(/*last=*/true, deflate::kBlockFixed);
  stream.FixedLiteral('x');
  stream.FixedMatch(258, 1000);
  stream.FixedEnd();
  std::vector<uint8_t> expected(259, 0);
  expected[0] = 'x';
  EXPECT_EQ(
      Extract(testing::MemberOfStream(stream.Bytes(), expected), {.testing = true}, "second.gz"),
      1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.received, expected);
}

TEST_F(PlainExtractTest, CancelBetweenMembersStopsBeforeTheNextAndDeletesTheOutput) {
  // Poll 1 starts the first member (too small for the decoder to poll), poll 2 would
  // start the second.
  fake_.cancel_after_polls = 1;
  const std::vector<uint8_t> bytes =
      testing::Concat({Named("c.bin", testing::CompressibleData(3000)).Build(),
                       Named("d", testing::CompressibleData(9)).Build()});
  EXPECT_EQ(Extract(bytes), 1);
  EXPECT_EQ(fake_.CallsNamed({"IsCancelled"}),
            (std::vector<std::string>{"IsCancelled()=0", "IsCancelled()=1", "IsCancelled()=1"}));
  EXPECT_EQ(fake_.received, testing::CompressibleData(3000)) << "the second member was not decoded";
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_TRUE(DestinationContents().empty());
  EXPECT_TRUE(fake_.CallsNamed({"CancelOperation"}).empty());
}

TEST_F(PlainExtractTest, CancelDuringDecodingStopsAndDeletesTheOutput) {
  // Poll 1 is the member loop's, poll 2 the decoder's first window, poll 3 cancels at
  // the second window; the second member is never started.
  fake_.cancel_after_polls = 2;
  const std::vector<uint8_t> bytes = testing::Concat(
      {Named("c.bin", testing::CompressibleData(400000)).Build(), Named("d", {1, 2, 3}).Build()});
  EXPECT_EQ(Extract(bytes), 1);
  EXPECT_EQ(fake_.CallsNamed({"IsCancelled"}),
            (std::vector<std::string>{"IsCancelled()=0", "IsCancelled()=0", "IsCancelled()=1",
                                      "IsCancelled()=1", "IsCancelled()=1"}));
  EXPECT_EQ(fake_.CallsNamed({"UpdateCrc"}).size(), 32u) << "two windows, then nothing more";
  // The member was stopped, not damaged: it is not checked against its trailer.
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_TRUE(DestinationContents().empty());
  EXPECT_TRUE(fake_.CallsNamed({"CancelOperation"}).empty());
}

// --- After a compressed tar ------------------------------------------------------------

// A compressed tar of one entry, zeros.bin: its header and `zeros` zero bytes of data
// in a single fixed-code DEFLATE block (no end blocks follow).
std::vector<uint8_t> TarWithOneHugeBlock(uint32_t zeros) {
  const std::vector<uint8_t> header =
      testing::TarHeaderBuilder().Name("zeros.bin").Size(zeros).Build();
  testing::DeflateBitWriter bits;
  bits.BlockHeader(true, 1);
  for (const uint8_t byte : header)
    bits.FixedLiteral(byte);
  bits.FixedLiteral(0);
  uint32_t left = zeros - 1;
  for (; left >= 258; left -= 258)
    bits.FixedMatch(258, 1);
  for (; left > 0; --left)
    bits.FixedLiteral(0);
  bits.FixedEnd();
  std::vector<uint8_t> payload = header;
  payload.resize(header.size() + zeros, 0);

  GzipMember member;
  std::vector<uint8_t> bytes = member.Header();
  const std::vector<uint8_t> deflate = bits.Bytes();
  bytes.insert(bytes.end(), deflate.begin(), deflate.end());
  const auto crc =
      static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size())));
  const auto size = static_cast<uint32_t>(payload.size());
  for (const uint32_t field : {crc, size}) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<uint8_t>(field >> shift));
  }
  return bytes;
}

class AfterAFailedTarStreamTest : public PlainExtractTest,
                                  public ::testing::WithParamInterface<bool> {};

// A compressed tar listed before, whose stream buffer could not take a block, leaves
// nothing behind for the plain files that the same plug-in extracts or tests afterwards.
TEST_P(AfterAFailedTarStreamTest, PlainFileComesOutWhole) {
  // The buffer's bound is lowered to 1 MiB so that 4 MiB of zeros overflow it.
  context_->stream.SetHeldLimit(1u << 20);
  const std::string tar_path = WriteArchive(TarWithOneHugeBlock(4u << 20), "huge.tar.gz");
  const std::vector<uint8_t> tar_bytes = testing::ReadFile(tar_path);
  Listing& listing = context_->listing;
  ASSERT_EQ(
      listing.Open(tar_path.c_str(), tar_bytes.data(), static_cast<int32_t>(tar_bytes.size())), 1);
  ASSERT_TRUE(listing.TarMode());
  std::vector<uint8_t> item(ListItemRef::kRecordSize, 0);
  std::vector<uint8_t> info(400, 0);
  std::vector<std::string> listed;
  int32_t result = kListItem;
  for (int calls = 0; calls < 4 && result == kListItem; ++calls) {
    result = listing.GetListItem(item.data(), info.data());
    if (result == kListItem)
      listed.push_back(ListItemRef(item.data()).Name());
  }
  uint8_t arc_info[64] = {};
  listing.Close(arc_info);
  EXPECT_EQ(listed, std::vector<std::string>{"zeros.bin"}) << "its header was held before";
  EXPECT_EQ(result, kListReadError) << "the entry's data did not fit the buffer";
  ASSERT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(5,null)"})
      << "the buffer's failure alone: a stream never decoded whole is not called damaged";

  const bool testing = GetParam();
  const std::vector<uint8_t> data = testing::CompressibleData(150000);
  EXPECT_EQ(Extract(Named("after.bin", data).Build(), {.testing = testing}), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.received, data);
  if (testing)
    EXPECT_TRUE(DestinationContents().empty());
  else
    EXPECT_EQ(Output("after.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(Modes, AfterAFailedTarStreamTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                           return mode.param ? "testing" : "extracting";
                         });

// --- Questions and modes -----------------------------------------------------------------

class DeclinedOverwriteTest : public PlainExtractTest,
                              public ::testing::WithParamInterface<int32_t> {};

TEST_P(DeclinedOverwriteTest, LeavesTheDiskUntouched) {
  fake_.overwrite_answer = GetParam();
  testing::WriteFile((dest_ / "kept.txt").string(), {'o', 'l', 'd'});
  EXPECT_EQ(
      Extract(Named("sub/kept.txt", testing::CompressibleData(100)).Build(), {.keep_paths = false}),
      1);
  EXPECT_EQ(fake_.CallsWithoutDataTraffic().back(), fake_.CallsNamed({"AskOverwrite"}).back());
  EXPECT_EQ(Output("kept.txt"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(DestinationContents(), std::vector<std::string>{"kept.txt"});
}

INSTANTIATE_TEST_SUITE_P(Answers, DeclinedOverwriteTest, ::testing::Values('N', 'C'));

TEST_F(PlainExtractTest, AnyOtherAnswerOverwrites) {
  fake_.overwrite_answer = 89;
  testing::WriteFile((dest_ / "o.txt").string(), std::vector<uint8_t>(9000, 'x'));
  const std::vector<uint8_t> data = testing::CompressibleData(300);
  EXPECT_EQ(Extract(Named("o.txt", data).Build()), 1);
  EXPECT_EQ(Output("o.txt"), data);
}

TEST_F(PlainExtractTest, TestModeChecksEveryMemberAndWritesNothing) {
  const std::vector<uint8_t> first = testing::CompressibleData(50000, 3);
  const std::vector<uint8_t> second = testing::CompressibleData(3000, 4);
  const std::vector<uint8_t> a = Named("t.bin", first).Build();
  std::vector<uint8_t> bytes = testing::Concat({a, Named("ignored", second).Build()});
  BreakCrcOfMemberEndingAt(bytes, bytes.size());

  EXPECT_EQ(Extract(bytes, {.testing = true}), 1);
  EXPECT_EQ(fake_.CallsWithoutDataTraffic(),
            (std::vector<std::string>{"IsItemSelected(t.bin)", "ShowItemName(1,t.bin)",
                                      "IsCancelled()=0", "IsCancelled()=0", "IsCancelled()=0",
                                      "IsCancelled()=0", "IsCancelled()=0", "ShowError(0,t.bin)"}));
  EXPECT_EQ(fake_.received, testing::Concat({first, second}));
  EXPECT_FALSE(fake_.CallsNamed({"ShowProgress"}).empty());
  EXPECT_TRUE(DestinationContents().empty());
}

TEST_F(PlainExtractTest, WithoutKeepPathsTheFileNamePartIsWritten) {
  const std::vector<uint8_t> data = testing::CompressibleData(1000);
  EXPECT_EQ(Extract(Named("deep/er/name.txt", data).Build(), {.keep_paths = false}), 1);
  EXPECT_EQ(fake_.CallsNamed({"ShowItemName"}),
            std::vector<std::string>{"ShowItemName(0,name.txt)"});
  EXPECT_EQ(DestinationContents(), std::vector<std::string>{"name.txt"});
  EXPECT_EQ(Output("name.txt"), data);
}

TEST_F(PlainExtractTest, WithKeepPathsTheStoredDirectoriesAreCreated) {
  const std::vector<uint8_t> data = testing::CompressibleData(1000);
  EXPECT_EQ(Extract(Named("deep/er/name.txt", data).Build()), 1);
  EXPECT_EQ(Output("deep/er/name.txt"), data);
}

// --- Items that are not decoded -----------------------------------------------------------

struct MethodCase {
  const char* what;
  bool selected;
};

class UnknownMethodTest : public PlainExtractTest,
                          public ::testing::WithParamInterface<MethodCase> {};

TEST_P(UnknownMethodTest, IsReportedWithTheStoredNameWhetherSelectedOrNot) {
  fake_.select = [this](const char*) { return GetParam().selected; };
  GzipMember member = Named("dir/m.bin", testing::CompressibleData(100));
  member.method = 7;
  EXPECT_EQ(Extract(member.Build(), {.keep_paths = false}), 1);
  EXPECT_EQ(fake_.calls,
            (std::vector<std::string>{"IsItemSelected(dir/m.bin)", "ShowError(8,dir/m.bin)"}));
  EXPECT_TRUE(DestinationContents().empty());
}

INSTANTIATE_TEST_SUITE_P(Selection, UnknownMethodTest,
                         ::testing::Values(MethodCase{"selected", true},
                                           MethodCase{"not_selected", false}),
                         testing::CaseName{});

struct ShortHeaderCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::vector<std::string> calls;
};

class ShortHeaderTest : public PlainExtractTest,
                        public ::testing::WithParamInterface<ShortHeaderCase> {};

TEST_P(ShortHeaderTest, IsBadDataAndTheMethodIsStillTested) {
  EXPECT_EQ(Extract(GetParam().bytes, {}, "short.gz"), 1);
  EXPECT_EQ(fake_.calls, GetParam().calls);
  EXPECT_TRUE(DestinationContents().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ShortHeaderTest,
    ::testing::Values(
        // The header ends before the optional fields, so the item has no name at all. The
        // method byte was read: deflate, so only the bad header is reported.
        ShortHeaderCase{"method_byte_present",
                        {0x1F, 0x8B, 0x08, 0, 0},
                        {"ShowError(4,null)", "IsItemSelected()"}},
        // The method byte could not be read and holds 0xFF.
        ShortHeaderCase{"method_byte_missing",
                        {0x1F, 0x8B},
                        {"ShowError(4,null)", "IsItemSelected()", "ShowError(8,)"}}),
    testing::CaseName{});

TEST_F(PlainExtractTest, UnselectedItemIsNeitherShownNorWritten) {
  fake_.select = [](const char*) { return false; };
  EXPECT_EQ(Extract(Named("u.bin", testing::CompressibleData(100)).Build()), 1);
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"IsItemSelected(u.bin)"});
  EXPECT_TRUE(DestinationContents().empty());
}

// A plain file holds data and nothing else. A stored name that ends in a separator lists
// as a directory, as it always has, but it is written as a file without the separators
// (under the default item name when nothing else is left), and its data is decoded and
// checked like any other: damage is reported, in extraction as in a test.
struct SlashNameCase {
  const char* what;
  const char* stored;
  bool keep_paths;
  const char* written;              // with '/' between directories
  bool listed_as_directory = true;  // only a final '/' marks one
};

class SlashNameTest : public PlainExtractTest,
                      public ::testing::WithParamInterface<SlashNameCase> {};

TEST_P(SlashNameTest, IsWrittenAsAFileAndItsDataIsChecked) {
  const SlashNameCase& c = GetParam();
  const std::vector<uint8_t> data = testing::CompressibleData(5000);
  std::vector<uint8_t> bytes = Named(c.stored, data).Build();

  // The listing is unchanged: the name as stored, a directory when it ends in '/'.
  const std::string path = WriteArchive(bytes, "archive.gz");
  ASSERT_EQ(context_->listing.Open(path.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())),
            1);
  uint8_t item[ListItemRef::kRecordSize] = {};
  uint8_t info[ArcItemInfoRef::kScratchSize] = {};
  ASSERT_EQ(context_->listing.GetListItem(item, info), kListItem);
  EXPECT_STREQ(ListItemRef(item).Name(), c.stored);
  EXPECT_EQ(ListItemRef(item).IsDirectory(), c.listed_as_directory);
  uint8_t arc_info[64] = {};
  context_->listing.Close(arc_info);

  const std::string written = c.written;
  const Options options{.keep_paths = c.keep_paths};
  EXPECT_EQ(ExtractFile(path, options), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.CallsNamed({"ShowItemName", "CreateItemPath"}),
            (std::vector<std::string>{"ShowItemName(0," + written + ")",
                                      "CreateItemPath(" + written + ")"}));
  ASSERT_TRUE(fs::is_regular_file(dest_ / written));
  EXPECT_EQ(Output(written), data);
  // On Linux a '\' makes no directory: a name without '/' is one file.
  if (!testing::kWindowsNames && written.find('/') == std::string::npos) {
    EXPECT_EQ(DestinationContents(), std::vector<std::string>{written});
  }

  BreakCrcOfMemberEndingAt(bytes, bytes.size());
  EXPECT_EQ(ExtractFile(WriteArchive(bytes, "archive.gz"), options), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(0," + written + ")"});
  EXPECT_EQ(Output(written), data) << "a CRC mismatch keeps the output";
}

INSTANTIATE_TEST_SUITE_P(
    Names, SlashNameTest,
    ::testing::Values(SlashNameCase{"trailing_slash", "folder/", true, "folder"},
                      SlashNameCase{"two_trailing_slashes_in_a_path", "a/b//", true, "a/b"},
                      // On Linux a '\' is part of the name, also at its end.
                      SlashNameCase{"trailing_backslash", "dir\\", true,
                                    testing::kWindowsNames ? "dir" : "dir\\", false},
                      SlashNameCase{"backslash_in_a_name", "a\\b.txt", true, "a\\b.txt", false},
                      SlashNameCase{"backslash_in_a_name_flat", "a\\b.txt", false,
                                    testing::kWindowsNames ? "b.txt" : "a\\b.txt", false},
                      SlashNameCase{"flat_keeps_the_last_name", "dir/sub/", false, "sub"},
                      SlashNameCase{"only_a_slash_takes_the_default_name", "/", true, "archive"},
                      SlashNameCase{"only_slashes_flat", "//", false, "archive"}),
    testing::CaseName{});

TEST_F(PlainExtractTest, ItemNamedLikeADirectoryWithItsDataCutIsReportedAndDeleted) {
  std::vector<uint8_t> bytes = Named("folder/", testing::CompressibleData(300000)).Build();
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(Extract(bytes), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(13,null)"});
  EXPECT_TRUE(DestinationContents().empty());
}

TEST_F(PlainExtractTest, DirectoryItemInTestModeIsDecodedAndCheckedLikeAFile) {
  const std::vector<uint8_t> data = testing::CompressibleData(5000);
  std::vector<uint8_t> bytes = Named("folder/", data).Build();
  EXPECT_EQ(Extract(bytes, {.testing = true}), 1);
  EXPECT_EQ(fake_.received, data);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.CallsNamed({"ShowItemName"}), std::vector<std::string>{"ShowItemName(1,folder)"});

  BreakCrcOfMemberEndingAt(bytes, bytes.size());
  EXPECT_EQ(Extract(bytes, {.testing = true}), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(0,folder)"});
  EXPECT_TRUE(DestinationContents().empty());
}

TEST_F(PlainExtractTest, ItemTimeBeforeTheDosRangeTakesTheFirstDosTime) {
  const std::vector<uint8_t> data = testing::CompressibleData(100);
  EXPECT_EQ(Extract(Named("old.txt", data, 86400).Build()), 1);
  EXPECT_EQ(fake_.CallsNamed({"AskOverwrite"}),
            std::vector<std::string>{"AskOverwrite(old.txt,100,0x00210000)"});
  platform::FileTime first_local = 0;
  platform::FileTime first = 0;
  ASSERT_TRUE(platform::DosDateTimeToFileTime(0x00210000, &first_local));
  ASSERT_TRUE(platform::LocalFileTimeToFileTime(first_local, &first));
  EXPECT_EQ(LastWriteTime((dest_ / "old.txt").string()), first);
}

// --- Names that must not be written --------------------------------------------------------

struct UnsafeCase {
  const char* what;
  const char* stored;
  const char* written;  // null: refused
};

class UnsafeNameTest : public PlainExtractTest, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeNameTest, NothingLandsOutsideTheDestination) {
  const std::vector<uint8_t> data = testing::CompressibleData(500);
  EXPECT_EQ(Extract(Named(GetParam().stored, data).Build()), 1);
  // Outside the destination there is still only what the test put there.
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(root_.Path()))
    outside.push_back(entry.path().filename().string());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"dest", "in"}));

  if (GetParam().written == nullptr) {
    EXPECT_EQ(fake_.calls,
              (std::vector<std::string>{"IsItemSelected(" + std::string(GetParam().stored) + ")",
                                        "ShowError(10," + std::string(GetParam().stored) + ")"}));
    EXPECT_TRUE(DestinationContents().empty());
  } else {
    const std::string written = GetParam().written;
    EXPECT_EQ(fake_.CallsNamed({"ShowItemName", "CreateItemPath"}),
              (std::vector<std::string>{"ShowItemName(0," + written + ")",
                                        "CreateItemPath(" + written + ")"}));
    EXPECT_EQ(Output(written), data);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeNameTest,
    ::testing::Values(UnsafeCase{"parent", "../x", nullptr},
                      UnsafeCase{"parent_inside", "a/../../b", nullptr},
                      UnsafeCase{"absolute", "/tmp/x", "tmp/x"},
                      // A drive and a server are Windows notions; on
                      // Linux these are names in the destination.
                      UnsafeCase{"drive", "C:\\x", testing::kWindowsNames ? nullptr : "C:\\x"},
                      UnsafeCase{"unc", "\\\\srv\\share\\x",
                                 testing::kWindowsNames ? "srv\\share\\x" : "\\\\srv\\share\\x"},
                      UnsafeCase{"backslash_parent", "..\\x",
                                 testing::kWindowsNames ? nullptr : "..\\x"}),
    testing::CaseName{});

// A stored path of `length` bytes in directories of 200, so that every component is a name
// the file system takes.
std::string PathOfLength(size_t length) {
  std::string path;
  while (path.size() < length)
    path += path.size() % 201 == 200 ? '/' : 'n';
  return path;
}

TEST_F(PlainExtractTest, AStoredNamePastItsRoomIsRefusedNotCut) {
  const std::vector<uint8_t> data = testing::CompressibleData(500);
  const std::string stored = PathOfLength(host::kPathCapacity);
  const std::string cut = stored.substr(0, host::kPathCapacity - 1);
  EXPECT_EQ(Extract(Named(stored, data).Build()), 1);
  EXPECT_EQ(fake_.calls,
            (std::vector<std::string>{"IsItemSelected(" + cut + ")", "ShowError(10," + cut + ")"}));
  EXPECT_TRUE(DestinationContents().empty());

  // Testing writes nothing, so the cut name does no harm there: the data is checked.
  EXPECT_EQ(Extract(Named(stored, data).Build(), {.testing = true}), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.received, data);
}

#if !defined(_WIN32)
// Windows paths are shorter than the room, so the name that just fits is tried on Linux.
TEST_F(PlainExtractTest, AStoredNameThatFillsItsRoomIsWritten) {
  const std::vector<uint8_t> data = testing::CompressibleData(500);
  const std::string stored = PathOfLength(host::kPathCapacity - 1);
  EXPECT_EQ(Extract(Named(stored, data).Build()), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(Output(stored), data);
}
#endif

TEST_F(PlainExtractTest, TestModeShowsAnUnsafeNameAndStillChecksTheData) {
  const std::vector<uint8_t> data = testing::CompressibleData(500);
  EXPECT_EQ(Extract(Named("../x", data).Build(), {.testing = true}), 1);
  EXPECT_EQ(fake_.CallsNamed({"ShowItemName"}), std::vector<std::string>{"ShowItemName(1,../x)"});
  EXPECT_EQ(fake_.received, data);
  EXPECT_TRUE(fake_.Errors().empty());
}

TEST_F(PlainExtractTest, AStoredNameThatIsTheArchiveItselfIsRefused) {
  // Extracting in the archive's own folder: the output would truncate the file being read.
  const std::vector<uint8_t> bytes = Named("x.gz", testing::CompressibleData(5000)).Build();
  const std::string path = (dest_ / "x.gz").string();
  testing::WriteFile(path, bytes);
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(10,x.gz)"});
  EXPECT_EQ(testing::ReadFile(path), bytes);
}

#if !defined(_WIN32)
TEST_F(PlainExtractTest, ASymbolicLinkAtTheOutputPathIsReplacedNotWrittenThrough) {
  const fs::path victim = root_.Path() / "victim";
  testing::WriteFile(victim.string(), {'v'});
  fs::create_symlink(victim, dest_ / "out.txt");
  const std::vector<uint8_t> data = testing::CompressibleData(3000);
  EXPECT_EQ(Extract(Named("out.txt", data).Build()), 1);
  EXPECT_EQ(testing::ReadFile(victim.string()), std::vector<uint8_t>{'v'});
  EXPECT_FALSE(fs::is_symlink(dest_ / "out.txt"));
  EXPECT_EQ(Output("out.txt"), data);
}

TEST_F(PlainExtractTest, NothingIsWrittenThroughADirectoryLinkPlantedInTheDestination) {
  const fs::path outside = root_.Path() / "elsewhere";
  fs::create_directory(outside);
  fs::create_directory_symlink(outside, dest_ / "door");
  EXPECT_EQ(Extract(Named("door/x", testing::CompressibleData(100)).Build()), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(10,door/x)"});
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(PlainExtractTest, FifoAtTheOutputPathIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo((dest_ / "pipe").string().c_str(), 0600), 0);
  EXPECT_EQ(Extract(Named("pipe", testing::CompressibleData(100)).Build()), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(10,pipe)"});
  EXPECT_TRUE(fs::is_fifo(dest_ / "pipe"));
  EXPECT_TRUE(fake_.CallsNamed({"UpdateCrc"}).empty());
}

// A device node of its own at the path (the null device's numbers): making one takes a
// privilege that not every test machine grants.
TEST_F(PlainExtractTest, CharacterDeviceAtTheOutputPathIsRefused) {
  const fs::path node = dest_ / "null.txt";
  if (::mknod(node.string().c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
    GTEST_SKIP() << "device nodes cannot be made here";
  EXPECT_EQ(Extract(Named("null.txt", testing::CompressibleData(100)).Build()), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(10,null.txt)"});
  EXPECT_TRUE(fs::is_character_file(node));
  EXPECT_TRUE(fake_.CallsNamed({"UpdateCrc"}).empty());
}

// A link at the output path is replaced, never written through, whatever it points to.
TEST_F(PlainExtractTest, SymbolicLinkToADeviceIsReplacedByTheOutput) {
  fs::create_symlink("/dev/null", dest_ / "null.txt");
  EXPECT_EQ(Extract(Named("null.txt", testing::CompressibleData(100)).Build()), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_ / "null.txt")));
  EXPECT_EQ(Output("null.txt"), testing::CompressibleData(100));
}

TEST_F(PlainExtractTest, AbsoluteDeviceNameIsWrittenInsideTheDestination) {
  EXPECT_EQ(Extract(Named("/dev/null", testing::CompressibleData(100)).Build()), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(Output("dev/null"), testing::CompressibleData(100));
}
#endif

// --- Files made by real tools ---------------------------------------------------------------

struct ToolCase {
  const char* what;
  const char* command;  // %1$s the input, %2$s the archive
};

class RealFileTest : public PlainExtractTest, public ::testing::WithParamInterface<ToolCase> {};

// The decoded bytes of every tool's file equal what gzip -dc makes of it, and the output
// carries the stored time.
TEST_P(RealFileTest, ExtractsTheSameBytesAsGzipWithTheStoredTime) {
  const fs::path input = inputs_ / "sample.dat";
  std::vector<uint8_t> data = testing::CompressibleData(700000);
  for (int i = 0; i < 4000; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 10007) + " of the sample\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  testing::WriteFile(input.string(), data);
  fs::last_write_time(input, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const fs::path archive = inputs_ / "made.gz";
  const fs::path expected = inputs_ / "expected";
  char command[4096];
  std::snprintf(command, sizeof(command), GetParam().command, input.string().c_str(),
                archive.string().c_str());
  const std::string gunzip =
      "gzip -dc '" + archive.string() + "' > '" + expected.string() + "' 2>/dev/null";
  if (std::system(command) != 0 || std::system(gunzip.c_str()) != 0)
    GTEST_SKIP() << "tool not available: " << command;

  EXPECT_EQ(ExtractFile(archive.string()), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  const std::vector<std::string> outputs = DestinationContents();
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(Output(outputs[0]), testing::ReadFile(expected.string()));

  const std::vector<uint8_t> bytes = testing::ReadFile(archive.string());
  const uint32_t mtime = LoadU32(bytes.data(), 4);
  const platform::FileTime stored =
      mtime != 0 ? AtUnixSeconds(mtime) : LastWriteTime(archive.string());
  const platform::FileTime two_seconds = 2 * platform::kTicksPerSecond;
  EXPECT_EQ(LastWriteTime((dest_ / outputs[0]).string()), stored - stored % two_seconds);

  // Testing the file with one flipped bit in its data reports a CRC mismatch.
  std::vector<uint8_t> damaged = bytes;
  damaged[damaged.size() / 2] ^= 0x10;
  EXPECT_EQ(Extract(damaged, {.testing = true}, "made.gz"), 1);
  const std::vector<std::string> errors = fake_.Errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), "ShowError(0," + outputs[0] + ")"),
            errors.end());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RealFileTest,
    ::testing::Values(
        ToolCase{"gzip_default", "gzip -c '%1$s' > '%2$s'"},
        ToolCase{"gzip_fast_no_name", "gzip -1 -n -c '%1$s' > '%2$s'"},
        ToolCase{"gzip_best", "gzip -9 -N -c '%1$s' > '%2$s'"},
        ToolCase{"pigz_blocks", "pigz -b 128 -p 2 -c '%1$s' > '%2$s'"},
        ToolCase{"libdeflate", "libdeflate-gzip -12 -c '%1$s' > '%2$s'"},
        ToolCase{"python_gzip",
                 "python3 -c \"import gzip,sys; d=open(sys.argv[1],'rb').read(); "
                 "f=open(sys.argv[2],'wb'); g=gzip.GzipFile('sample.dat','wb',5,f,1234567891); "
                 "g.write(d); g.close()\" '%1$s' '%2$s'"},
        ToolCase{"cat_of_three_members",
                 "head -c 100000 '%1$s' | gzip -c > '%2$s' && tail -c +100001 '%1$s' | "
                 "gzip -9 -c >> '%2$s' && printf '' | gzip -c >> '%2$s'"}),
    testing::CaseName{});

// --- Through the exported boundary -----------------------------------------------------------

TEST(PlainExtractExport, ExtractsThroughTheLoadedPlugin) {
  testing::PluginLibrary plugin;
  ASSERT_TRUE(plugin.Loaded()) << plugin.Error();
  testing::FakeHost fake;
  uint8_t format_info[256] = {};
  plugin.Prepare()(fake.Table(), format_info);

  testing::TempDir dir;
  std::vector<uint8_t> written;
  int32_t result = 0;
  const std::vector<uint8_t> data = testing::CompressibleData(100000);
  const std::vector<uint8_t> bytes = Named("via.bin", data, 1500000000).Build();
  const std::string path = dir.File("via.gz");
  testing::WriteFile(path, bytes);
  EXPECT_EQ(plugin.Open()(path.c_str(), bytes.data(), 2), 1);
  uint8_t arc_info[64] = {};
  EXPECT_EQ(plugin.Close()(arc_info), 1);
  {
    const testing::ScopedCurrentDirectory in_dir(dir.Path());
    result = plugin.Extract()(testing::ExtractRequest(path).data());
    written = testing::ReadFile(dir.File("via.bin"));
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(written, data);
  EXPECT_TRUE(fake.Errors().empty());
}

}  // namespace
}  // namespace gzfmt::plugin
