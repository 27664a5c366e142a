// Extraction and testing of compressed tar archives, end to end through the plug-in's
// context: the host's calls, the files, directories and link copies on disk, and their
// times, compared with the tree that GNU tar extracts from the same archives. Every test
// extracts into a fresh, empty destination that is the current directory; archives are
// written beside it unless a test puts one inside on purpose.
#include "plugin/tar_extractor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "plugin/plugin_context.h"
#include "tests/support/case_name.h"
#include "tests/support/extract_request.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/system_name.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

using namespace host;  // records, codes and the service wrapper

namespace fs = std::filesystem;
using testing::TarArchiveBuilder;
using testing::TarHeaderBuilder;

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TarHeaderBuilder File(const std::string& name, size_t size, uint64_t mtime = 1600000000) {
  return TarHeaderBuilder().Name(name).Size(size).Mtime(mtime);
}
TarHeaderBuilder Directory(const std::string& name) {
  return TarHeaderBuilder().Name(name).Type('5').Mode(0755);
}
TarHeaderBuilder Link(char type, const std::string& name, const std::string& target,
                      uint64_t mtime = 1600000000) {
  return TarHeaderBuilder().Name(name).Type(type).LinkName(target).Mtime(mtime);
}

std::vector<uint8_t> Compress(const TarArchiveBuilder& tar) {
  testing::GzipMember member;
  member.payload = tar.Bytes();
  return member.Build();
}

platform::FileTime LastWriteTime(const fs::path& path) {
  platform::FileTime time = 0;
  platform::FindLastWriteTime(path.string().c_str(), &time);
  return time;
}

int64_t UnixSeconds(platform::FileTime time) {
  return static_cast<int64_t>((time - platform::kUnixEpochAsFileTime) / platform::kTicksPerSecond);
}

using Options = testing::ExtractFlags;

// The plug-in's whole context, driven as a host drives it: Open and Close for the
// listing, then Extract. The destination is the current directory during each test.
class TarExtractTest : public testing::ExtractionFixture {
 protected:
  // Two levels below the temporary root, so that names climbing out of the destination
  // still land where a test can see them.
  TarExtractTest() : ExtractionFixture(fs::path("outer") / "inner" / "dest") {}

  int32_t Extract(const std::vector<uint8_t>& bytes, Options options = {}) {
    return ExtractFile(WriteArchive(bytes, inputs_ / "archive.tar.gz"), options);
  }

  // Everything in the destination, as relative paths with '/', directories ending in '/'.
  std::vector<std::string> DestinationContents() const { return Contents(dest_); }
  static std::vector<std::string> Contents(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      std::string name = fs::relative(entry.path(), dir).generic_string();
      if (entry.is_directory())
        name += '/';
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // What lies under the temporary root outside the destination and the inputs.
  std::vector<std::string> OutsideDestination() const {
    std::vector<std::string> outside;
    for (const std::string& name : Contents(root_.Path())) {
      if (name.rfind("outer/inner/dest/", 0) != 0 && name.rfind("in/", 0) != 0)
        outside.push_back(name);
    }
    return outside;
  }
  static std::vector<std::string> NothingOutside() { return {"outer/", "outer/inner/"}; }

  std::string Output(const std::string& name) const {
    return Text(testing::ReadFile((dest_ / name).string()));
  }

  // The calls a user would notice: names, questions, paths and errors.
  std::vector<std::string> Visible() const {
    return fake_.CallsNamed(
        {"ShowItemName", "AskOverwrite", "CreateItemPath", "CancelOperation", "ShowError"});
  }
};

// --- The pass ---------------------------------------------------------------------------

TEST_F(TarExtractTest, WritesEntriesInOrderAndCopiesLinksAtTheEnd) {
  const std::string data = Text(testing::CompressibleData(20000));
  TarArchiveBuilder tar;
  tar.Add(Directory("d/"))
      .Add(File("d/f", data.size(), 1700000000), data)
      .Add(Link('1', "d/h", "d/f", 1500000000))
      .Add(Link('2', "d/s", "f", 1500000000))
      .End();
  EXPECT_EQ(Extract(Compress(tar)), 1);

  const std::vector<std::string> visible = Visible();
  ASSERT_EQ(visible.size(), 11u);
  EXPECT_EQ(visible[0], "ShowItemName(0,d)");
  EXPECT_EQ(visible[1], "CreateItemPath(d)");  // a directory gets no question
  EXPECT_EQ(visible[2], testing::RecordName("ShowItemName(0,d/f)"));
  EXPECT_EQ(visible[3].rfind(testing::RecordName("AskOverwrite(d/f,20000,0x"), 0), 0u);
  EXPECT_EQ(visible[4], testing::RecordName("CreateItemPath(d/f)"));
  EXPECT_EQ(visible[5], testing::RecordName("ShowItemName(0,d/h)"));
  EXPECT_EQ(visible[6].rfind(testing::RecordName("AskOverwrite(d/h,0,0x"), 0), 0u);
  EXPECT_EQ(visible[7], testing::RecordName("CreateItemPath(d/h)"));
  EXPECT_EQ(visible[8], testing::RecordName("ShowItemName(0,d/s)"));
  EXPECT_EQ(visible[10], testing::RecordName("CreateItemPath(d/s)"));

  EXPECT_EQ(DestinationContents(), (std::vector<std::string>{"d/", "d/f", "d/h", "d/s"}));
  EXPECT_EQ(Output("d/f"), data);
  EXPECT_EQ(Output("d/h"), data);
  EXPECT_EQ(Output("d/s"), data);
  // A file has its entry's time; a link copy has its target's.
  EXPECT_EQ(UnixSeconds(LastWriteTime(dest_ / "d/f")), 1700000000);
  EXPECT_EQ(UnixSeconds(LastWriteTime(dest_ / "d/h")), 1700000000);
  EXPECT_EQ(UnixSeconds(LastWriteTime(dest_ / "d/s")), 1700000000);
  EXPECT_EQ(fake_.received, testing::CompressibleData(20000));
}

TEST_F(TarExtractTest, TestModeReadsFilesOnlyAndWritesNothing) {
  const std::string a = Text(testing::CompressibleData(9000, 1));
  const std::string b = Text(testing::CompressibleData(100, 2));
  TarArchiveBuilder tar;
  tar.Add(Directory("d/"))
      .Add(File("d/a", a.size()), a)
      .Add(Link('2', "d/l", "a"))
      .Add(File("b", b.size()), b)
      .End();
  EXPECT_EQ(Extract(Compress(tar), {.keep_paths = true, .testing = true}), 1);
  EXPECT_EQ(Visible(), (std::vector<std::string>{
                           "ShowItemName(1,d)", testing::RecordName("ShowItemName(1,d/a)"),
                           testing::RecordName("ShowItemName(1,d/l)"), "ShowItemName(1,b)"}));
  EXPECT_EQ(Text(fake_.received), a + b);
  EXPECT_TRUE(DestinationContents().empty());
}

TEST_F(TarExtractTest, WithoutPathsFilesLandFlatAndNoDirectoryIsMade) {
  TarArchiveBuilder tar;
  tar.Add(Directory("top/"))
      .Add(Directory("top/sub/"))
      .Add(File("top/sub/f", 3), "abc")
      .Add(Link('1', "top/h", "f"))
      .End();
  EXPECT_EQ(Extract(Compress(tar), {.keep_paths = false}), 1);
  EXPECT_EQ(DestinationContents(), (std::vector<std::string>{"f", "h"}));
  EXPECT_EQ(Output("h"), "abc");
  EXPECT_EQ(fake_.CallsNamed({"CreateItemPath"}),
            (std::vector<std::string>{"CreateItemPath(top)", "CreateItemPath(sub)",
                                      "CreateItemPath(f)", "CreateItemPath(h)"}));
}

TEST_F(TarExtractTest, AnswerNoSkipsOneEntryAndCancelAsksTheHostToStop) {
  TarArchiveBuilder tar;
  tar.Add(File("a", 1), "a").Add(File("b", 1), "b").Add(File("c", 1), "c").End();
  const std::vector<uint8_t> archive = Compress(tar);

  fake_.overwrite_answer = 'N';
  EXPECT_EQ(Extract(archive), 1);
  EXPECT_TRUE(DestinationContents().empty());
  EXPECT_TRUE(fake_.CallsNamed({"CreateItemPath", "CancelOperation"}).empty());

  // 'C' skips the entry and tells the host; the pass goes on while the host does not
  // report the cancel, and the stream is still checked.
  fake_.overwrite_answer = 'C';
  EXPECT_EQ(Extract(archive), 1);
  EXPECT_TRUE(DestinationContents().empty());
  EXPECT_EQ(fake_.CallsNamed({"CancelOperation"}).size(), 3u);
  EXPECT_TRUE(fake_.Errors().empty());
}

TEST_F(TarExtractTest, CancelInsideALargeEntryDeletesItKeepsEarlierFilesAndReportsNoDamage) {
  const std::string small = Text(testing::CompressibleData(100, 1));
  const std::string large = Text(testing::CompressibleData(1 << 20, 2));
  TarArchiveBuilder tar;
  tar.Add(File("small", small.size()), small)
      .Add(File("large", large.size()), large)
      .Add(File("after", 1), "z")
      .End();
  const std::vector<uint8_t> archive = Compress(tar);

  // A first run finds the poll at which the large entry starts copying.
  EXPECT_EQ(Extract(archive), 1);
  const auto named = std::find(fake_.calls.begin(), fake_.calls.end(), "ShowItemName(0,large)");
  ASSERT_NE(named, fake_.calls.end());
  const auto polls_before = std::count_if(fake_.calls.begin(), named, [](const std::string& call) {
    return call.rfind("IsCancelled", 0) == 0;
  });
  // A fresh destination, entered again: the old one is gone from under the process.
  fs::current_path(root_.Path());
  fs::remove_all(dest_);
  fs::create_directories(dest_);
  fs::current_path(dest_);

  fake_.polls = 0;
  fake_.cancel_after_polls = polls_before + 10;
  EXPECT_EQ(Extract(archive), 1);
  EXPECT_EQ(DestinationContents(), std::vector<std::string>{"small"});
  EXPECT_EQ(Output("small"), small);
  EXPECT_TRUE(fake_.Errors().empty()) << "a cancel is no CRC error";
}

TEST_F(TarExtractTest, EmptyArchiveAnnouncesNothingAndChecksTheStream) {
  TarArchiveBuilder tar;
  tar.End();
  std::vector<uint8_t> archive = Compress(tar);
  EXPECT_EQ(Extract(archive), 1);
  EXPECT_TRUE(Visible().empty());

  archive[archive.size() - 8] ^= 0x01;  // the trailer's CRC-32
  const std::string path = WriteArchive(archive, inputs_ / "broken.tgz");
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(0," + path + ")"});
}

TEST_F(TarExtractTest, WrongTrailerCrcIsReportedWithTheArchiveAndKeepsTheFiles) {
  TarArchiveBuilder tar;
  tar.Add(File("f", 5), "hello").End();
  std::vector<uint8_t> archive = Compress(tar);
  archive[archive.size() - 7] ^= 0x40;
  const std::string path = WriteArchive(archive, inputs_ / "crc.tar.gz");
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(0," + path + ")"});
  EXPECT_EQ(Output("f"), "hello");
}

TEST_F(TarExtractTest, AFailedBlockIsDamageEvenWhenTheTrailerMatches) {
  TarArchiveBuilder tar;
  tar.Add(File("f", 5), "hello").End();
  const std::string path =
      WriteArchive(testing::MemberEndingInABadBlock(tar.Bytes()), inputs_ / "bad.tgz");
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(Output("f"), "hello");
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(0," + path + ")"});
}

TEST_F(TarExtractTest, OnlyTheFirstGzipMemberIsRead) {
  TarArchiveBuilder first;
  first.Add(File("one", 3), "111").End();
  TarArchiveBuilder second;
  second.Add(File("two", 3), "222").End();
  EXPECT_EQ(Extract(testing::Concat({Compress(first), Compress(second)})), 1);
  EXPECT_EQ(DestinationContents(), std::vector<std::string>{"one"});
  EXPECT_TRUE(fake_.Errors().empty());
}

// An archive cut inside an entry's data gives one report for the fault and one for the
// entry it cut, in both modes, and nothing more: no read error for the walk that ends there
// and no CRC error for the stream that never reached its trailer. The cut entry's partial
// file is removed (with its stored time it would look complete); the entry before it is
// whole.
TEST_F(TarExtractTest, CutArchiveReportsTheFailureAndTheCutEntryAndRemovesThatEntry) {
  const std::string first = Text(testing::CompressibleData(5000, 1));
  const std::string second = Text(testing::CompressibleData(400000, 2));
  TarArchiveBuilder tar;
  tar.Add(File("first", first.size()), first).Add(File("second", second.size()), second).End();
  std::vector<uint8_t> input_cut = Compress(tar);
  input_cut.resize(input_cut.size() / 2);
  // The tar itself cut inside the second entry's data, then compressed whole: the stream
  // ends where the entry still wants data, with no input failure.
  TarArchiveBuilder tar_cut;
  tar_cut.Add(File("first", first.size()), first)
      .Add(File("second", second.size()), second.substr(0, 100000));
  struct CutCase {
    const char* what;
    std::vector<uint8_t> archive;
    std::vector<std::string> errors;
  };
  const CutCase cases[] = {
      {"input cut", input_cut, {"ShowError(13,null)", "ShowError(6,second)"}},
      {"stream ends in the entry", Compress(tar_cut), {"ShowError(6,second)"}},
  };
  for (const CutCase& cut : cases) {
    for (const bool testing : {true, false}) {
      SCOPED_TRACE(std::string(cut.what) + (testing ? ", testing" : ", extracting"));
      fs::remove_all(dest_ / "first");
      EXPECT_EQ(Extract(cut.archive, {.testing = testing}), 1);
      EXPECT_EQ(fake_.Errors(), cut.errors);
      EXPECT_EQ(DestinationContents(),
                testing ? std::vector<std::string>{} : std::vector<std::string>{"first"});
      if (!testing) {
        EXPECT_EQ(Output("first"), first);
      }
    }
  }
}

// --- Several gzip members ----------------------------------------------------------------

// The tar cut at the given offsets, each piece a gzip member of its own with a header CRC;
// change(index, member bytes) may damage one of them.
std::vector<uint8_t> AsMembers(const std::vector<uint8_t>& tar, const std::vector<size_t>& cuts,
                               void (*change)(size_t index, std::vector<uint8_t>& member)) {
  std::vector<uint8_t> archive;
  size_t start = 0;
  for (size_t index = 0; index <= cuts.size(); ++index) {
    const size_t end = index < cuts.size() ? cuts[index] : tar.size();
    testing::GzipMember member;
    member.header_crc = true;
    member.payload.assign(tar.begin() + static_cast<std::ptrdiff_t>(start),
                          tar.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<uint8_t> bytes = member.Build();
    if (change != nullptr)
      change(index, bytes);
    archive.insert(archive.end(), bytes.begin(), bytes.end());
    start = end;
  }
  return archive;
}

// A header CRC that differs: the field is the last two bytes of a bare header with FHCRC.
void BreakHeaderCrc(std::vector<uint8_t>& member) {
  member[10] ^= 0x01;
}

// What each of list, test and extract reports of a compressed tar of several members
// with a fault in one of them. "@" stands for the archive's path.
struct TarMemberFault {
  const char* what;
  std::vector<size_t> cuts;  // into the tar of TwoEntries
  void (*change)(size_t index, std::vector<uint8_t>& member);
  std::vector<std::string> listed;  // the entries the listing shows
  int32_t list_end;                 // the result that ends the listing
  std::vector<std::string> list_errors;
  std::vector<std::string> errors;  // of the test and of the extraction alike
  std::vector<std::string> written;
};

void PrintTo(const TarMemberFault& row, std::ostream* out) {
  *out << row.what;
}

class TarMemberFaultTest : public TarExtractTest,
                           public ::testing::WithParamInterface<TarMemberFault> {
 protected:
  static std::string Content(const std::string& name) {
    return name == "one" ? "111" : Text(testing::CompressibleData(20000, 3));
  }
  static TarArchiveBuilder TwoEntries() {
    TarArchiveBuilder tar;
    tar.Add(File("one", 3), Content("one")).Add(File("two", 20000), Content("two")).End();
    return tar;
  }
  std::vector<std::string> ListedNames(const std::string& path, int32_t* end) {
    const std::vector<uint8_t> head = testing::ReadFile(path);
    EXPECT_EQ(context_->listing.Open(path.c_str(), head.data(), 2), 1);
    std::vector<std::string> names;
    uint8_t item[ListItemRef::kRecordSize] = {};
    uint8_t info[400] = {};
    while ((*end = context_->listing.GetListItem(item, info)) == kListItem)
      names.push_back(ListItemRef(item).Name());
    uint8_t arc_info[64] = {};
    EXPECT_EQ(context_->listing.Close(arc_info), 1);
    return names;
  }
  static std::vector<std::string> WithPath(std::vector<std::string> texts,
                                           const std::string& path) {
    for (std::string& text : texts) {
      if (const size_t at = text.find('@'); at != std::string::npos)
        text.replace(at, 1, path);
    }
    return texts;
  }
};

TEST_P(TarMemberFaultTest, IsReportedOnceByListTestAndExtract) {
  const TarMemberFault& row = GetParam();
  const TarArchiveBuilder tar = TwoEntries();
  const std::string path =
      WriteArchive(AsMembers(tar.Bytes(), row.cuts, row.change), inputs_ / "members.tar.gz");

  fake_.calls.clear();
  int32_t end = kListItem;
  EXPECT_EQ(ListedNames(path, &end), row.listed);
  EXPECT_EQ(end, row.list_end);
  EXPECT_EQ(fake_.Errors(), WithPath(row.list_errors, path)) << "listing";

  EXPECT_EQ(ExtractFile(path, {.testing = true}), 1);
  EXPECT_EQ(fake_.Errors(), WithPath(row.errors, path)) << "testing";
  EXPECT_TRUE(DestinationContents().empty());

  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), WithPath(row.errors, path)) << "extracting";
  EXPECT_EQ(DestinationContents(), row.written);
  for (const std::string& name : row.written)
    EXPECT_EQ(Output(name), Content(name)) << name;
}

// The tar: "one" header 0-512, data 512-515; "two" header 1024-1536, data 1536-21536; the
// end blocks 22016-23040. A cut at 1200 falls inside two's header, one at 5000 inside its
// data, so that the entry straddles the members.
INSTANTIATE_TEST_SUITE_P(
    Members, TarMemberFaultTest,
    ::testing::Values(TarMemberFault{"intact_entry_across_members",
                                     {1200, 5000},
                                     nullptr,
                                     {"one", "two"},
                                     kListEnd,
                                     {},
                                     {},
                                     {"one", "two"}},
                      TarMemberFault{"intact_with_an_empty_member",
                                     {5000, 5000},
                                     nullptr,
                                     {"one", "two"},
                                     kListEnd,
                                     {},
                                     {},
                                     {"one", "two"}},
                      TarMemberFault{"wrong_isize_in_the_second",
                                     {5000},
                                     [](size_t index, std::vector<uint8_t>& member) {
                                       if (index == 1)
                                         member[member.size() - 1] ^= 0x01;
                                     },
                                     {"one", "two"},
                                     kListEnd,
                                     {"ShowError(0,@)"},
                                     {"ShowError(0,@)"},
                                     {"one", "two"}},
                      TarMemberFault{"wrong_crc_in_the_first_of_two",
                                     {5000},
                                     [](size_t index, std::vector<uint8_t>& member) {
                                       if (index == 0)
                                         member[member.size() - 8] ^= 0x01;
                                     },
                                     {"one", "two"},
                                     kListEnd,
                                     {"ShowError(0,@)"},
                                     {"ShowError(0,@)"},
                                     {"one", "two"}},
                      // The entry that runs into the damaged member names itself and is removed;
                      // the damage is bad data, and no CRC error follows.
                      TarMemberFault{"bad_header_crc_in_the_second",
                                     {5000},
                                     [](size_t index, std::vector<uint8_t>& member) {
                                       if (index == 1)
                                         BreakHeaderCrc(member);
                                     },
                                     {"one", "two"},
                                     kListBadData,
                                     {},
                                     {"ShowError(6,two)", "ShowError(4,null)"},
                                     {"one"}},
                      TarMemberFault{"bad_header_crc_in_the_first",
                                     {5000},
                                     [](size_t index, std::vector<uint8_t>& member) {
                                       if (index == 0)
                                         BreakHeaderCrc(member);
                                     },
                                     {},
                                     kListBadData,
                                     {},
                                     {"ShowError(4,null)"},
                                     {}},
                      // Behind the tar's end blocks only the drain meets the damage: the stream did
                      // not come through whole, which the end of the walk reports.
                      TarMemberFault{"bad_header_crc_behind_the_end_of_the_tar",
                                     {22528},
                                     [](size_t index, std::vector<uint8_t>& member) {
                                       if (index == 1)
                                         BreakHeaderCrc(member);
                                     },
                                     {"one", "two"},
                                     kListEnd,
                                     {"ShowError(0,@)"},
                                     {"ShowError(0,@)"},
                                     {"one", "two"}}),
    testing::CaseName{});

TEST_F(TarExtractTest, ExportedTarExtractRunsTheSamePassFromTheFirstEntry) {
  TarArchiveBuilder tar;
  tar.Add(File("a", 2), "aa").Add(Link('1', "b", "a")).End();
  const std::string path = WriteArchive(Compress(tar), inputs_ / "direct.tgz");
  const std::vector<uint8_t> head = testing::ReadFile(path);
  ASSERT_EQ(context_->listing.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size())),
            1);
  // A listing read the first entry already; the pass still starts at the first.
  uint8_t item[ListItemRef::kRecordSize] = {};
  uint8_t info[400] = {};
  ASSERT_EQ(context_->listing.GetListItem(item, info), kListItem);
  EXPECT_EQ(
      context_->tar_extractor.TarExtract(ExtractOptionsRef(testing::ExtractRequest(path).data())),
      0);
  uint8_t arc_info[64] = {};
  EXPECT_EQ(context_->listing.Close(arc_info), 1);
  EXPECT_TRUE(fake_.Errors().empty()) << "the listing's walk gave way to the pass";
  EXPECT_EQ(DestinationContents(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Output("b"), "aa");
}

// --- Links ------------------------------------------------------------------------------

TEST_F(TarExtractTest, LinkTargetsAreFoundBesideTheLinkThenFromTheRoot) {
  TarArchiveBuilder tar;
  tar.Add(File("a/f", 4), "root")
      .Add(File("sub/f", 6), "beside")
      .Add(Link('2', "sub/l", "f"))        // beside the link: sub/f
      .Add(Link('1', "d/h", "a/f"))        // not in d/, so from the root
      .Add(Link('2', "sub/up", "../a/f"))  // beside, by way of the parent
      .End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(Output("sub/l"), "beside");
  EXPECT_EQ(Output("d/h"), "root");
  EXPECT_EQ(Output("sub/up"), "root");
}

TEST_F(TarExtractTest, LinksAreCopiedInArchiveOrder) {
  TarArchiveBuilder tar;
  tar.Add(File("f", 1), "x")
      .Add(Link('1', "early", "f"))
      .Add(Link('1', "to-early", "early"))  // an earlier link: its copy is there
      .Add(Link('1', "to-late", "late"))    // a later link: not there yet
      .Add(Link('1', "late", "f"))
      .Add(Link('1', "again", "f"))  // a second, independent copy
      .End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_EQ(fake_.Errors(), (std::vector<std::string>{"ShowError(1,late (to-late --> late))",
                                                      "ShowError(15,null)"}));
  EXPECT_EQ(DestinationContents(),
            (std::vector<std::string>{"again", "early", "f", "late", "to-early"}));
  EXPECT_EQ(Output("to-early"), "x");
  EXPECT_EQ(Output("again"), "x");
}

// Links are copied after the whole archive, from their targets as the archive left them.
// For a hard link whose target name comes again later that is the later file, where GNU
// tar, which links the earlier one, keeps the earlier contents; the README says so.
TEST_F(TarExtractTest, AHardLinkCopiesItsTargetAsTheWholeArchiveLeftIt) {
  TarArchiveBuilder tar;
  tar.Add(File("f", 7), "earlier").Add(Link('1', "h", "f")).Add(File("f", 5), "later").End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(Output("f"), "later");
  EXPECT_EQ(Output("h"), "later");
}

TEST_F(TarExtractTest, LinkToADirectoryCopiesTheWholeTree) {
  TarArchiveBuilder tar;
  tar.Add(Directory("t/"))
      .Add(File("t/a", 1), "a")
      .Add(File("t/sub/b", 2), "bb")
      .Add(Link('2', "c", "t"))
      .End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(Contents(dest_ / "c"), (std::vector<std::string>{"a", "sub/", "sub/b"}));
  EXPECT_EQ(Output("c/sub/b"), "bb");
}

TEST_F(TarExtractTest, LinkWithAnEmptyTargetIsAnOrdinaryFile) {
  TarArchiveBuilder tar;
  tar.Add(TarHeaderBuilder().Name("plain").Type('1').Size(0)).End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_EQ(DestinationContents(), std::vector<std::string>{"plain"});
}

// A link stores no data whatever its size says, also one without a target that becomes a
// file: what follows its header is the next header, which neither the file nor a test
// takes as data, and the pass goes on from there.
TEST_F(TarExtractTest, LinkWithAnEmptyTargetAndASizeGetsNoDataInEitherMode) {
  TarArchiveBuilder tar;
  tar.Add(TarHeaderBuilder().Name("plain").Type('2').Size(1000)).Add(File("next", 4), "next").End();
  const std::vector<uint8_t> archive = Compress(tar);
  for (const bool testing : {false, true}) {
    EXPECT_EQ(Extract(archive, {.testing = testing}), 1);
    EXPECT_TRUE(fake_.Errors().empty()) << testing;
    EXPECT_EQ(fake_.CallsNamed({"ShowItemName"}),
              (std::vector<std::string>{"ShowItemName(" + std::to_string(testing) + ",plain)",
                                        "ShowItemName(" + std::to_string(testing) + ",next)"}));
    EXPECT_EQ(Text(fake_.received), "next") << testing;
  }
  EXPECT_EQ(DestinationContents(), (std::vector<std::string>{"next", "plain"}));
  EXPECT_EQ(Output("plain"), "");
  EXPECT_EQ(Output("next"), "next");
}

// A name longer than the 1023 bytes an item holds is listed cut, and the cut name may be
// another entry's: it is written under no name, with the stored paths or without, while a
// test, which writes nothing, still announces and checks it.
TEST_F(TarExtractTest, ANameTooLongForTheItemIsRefusedWithOrWithoutPathsButTested) {
  const std::string name = "dir/" + std::string(1100, 'n');
  const std::string listed = testing::RecordName("dir/") + std::string(1019, 'n');
  const std::string records = testing::PaxRecord("path", name);
  TarArchiveBuilder tar;
  tar.Add(TarHeaderBuilder().Name("PaxHeaders/x").Type('x').Size(records.size()), records)
      .Add(File("short", 4), "data")
      .Add(File("ok", 2), "ok")
      .End();
  const std::vector<uint8_t> archive = Compress(tar);
  for (const bool keep_paths : {true, false}) {
    EXPECT_EQ(Extract(archive, {.keep_paths = keep_paths}), 1);
    EXPECT_EQ(fake_.CallsNamed({"ShowError", "ShowItemName", "CreateItemPath"}),
              (std::vector<std::string>{"ShowError(10," + listed + ")", "ShowItemName(0,ok)",
                                        "CreateItemPath(ok)"}))
        << keep_paths;
  }
  EXPECT_EQ(DestinationContents(), std::vector<std::string>{"ok"});

  EXPECT_EQ(Extract(archive, {.testing = true}), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.CallsNamed({"ShowItemName"}),
            (std::vector<std::string>{"ShowItemName(1," + listed + ")", "ShowItemName(1,ok)"}));
  EXPECT_EQ(Text(fake_.received), "dataok");
}

// --- Hostile archives -------------------------------------------------------------------

struct UnsafeEntryNameCase {
  const char* what;
  TarHeaderBuilder header;
  std::string report;                // the ShowError it gives, or "" for none
  std::vector<std::string> written;  // what lands in the destination besides "ok"
};

class UnsafeEntryNameTest : public TarExtractTest,
                            public ::testing::WithParamInterface<UnsafeEntryNameCase> {};

TEST_P(UnsafeEntryNameTest, NothingLandsOutsideTheDestination) {
  TarHeaderBuilder header = GetParam().header;
  TarArchiveBuilder tar;
  if (std::string(GetParam().what) == "long_name_climbs") {
    tar.Add(TarHeaderBuilder().Name("././@LongLink").Type('L').Size(8), "../../x");
  }
  tar.Add(header.Size(3), "bad").Add(File("ok", 2), "ok").End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  std::vector<std::string> expected = GetParam().written;
  expected.push_back("ok");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DestinationContents(), expected);
  EXPECT_EQ(OutsideDestination(), NothingOutside());
  const std::vector<std::string> errors = fake_.Errors();
  if (GetParam().report[0] == '\0')
    EXPECT_TRUE(errors.empty());
  else
    EXPECT_EQ(errors, std::vector<std::string>{GetParam().report});
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeEntryNameTest,
    ::testing::Values(
        UnsafeEntryNameCase{"parent_components",
                            File("../../x", 0),
                            testing::RecordName("ShowError(10,../../x)"),
                            {}},
        UnsafeEntryNameCase{"absolute_lands_inside", File("/etc/x", 0), "", {"etc/", "etc/x"}},
        UnsafeEntryNameCase{"prefix_supplies_parent",
                            File("x", 0).Prefix("../.."),
                            testing::RecordName("ShowError(10,../../x)"),
                            {}},
        UnsafeEntryNameCase{
            "long_name_climbs", File("short", 0), testing::RecordName("ShowError(10,../../x)"), {}},
        // Windows notions: on Linux these are ordinary names, written as stored.
        testing::kWindowsNames
            ? UnsafeEntryNameCase{"drive_prefix", File("C:\\x", 0), "ShowError(10,C:\\x)", {}}
            : UnsafeEntryNameCase{"drive_prefix", File("C:\\x", 0), "", {"C:\\x"}},
        testing::kWindowsNames
            ? UnsafeEntryNameCase{"backslash_parent", File("..\\x", 0), "ShowError(10,..\\x)", {}}
            : UnsafeEntryNameCase{"backslash_parent", File("..\\x", 0), "", {"..\\x"}},
        testing::kWindowsNames ? UnsafeEntryNameCase{"trailing_dots_climb",
                                                     File("a/.../x", 0),
                                                     "ShowError(10,a\\...\\x)",
                                                     {}}
                               : UnsafeEntryNameCase{"trailing_dots_climb",
                                                     File("a/.../x", 0),
                                                     "",
                                                     {"a/", "a/.../", "a/.../x"}}),
    testing::CaseName{});

struct UnsafeLinkCase {
  const char* what;
  char type;
  const char* target;
  std::vector<std::string> errors;
};

class UnsafeLinkTest : public TarExtractTest,
                       public ::testing::WithParamInterface<UnsafeLinkCase> {};

TEST_P(UnsafeLinkTest, CopiesNothingFromOutsideTheDestination) {
  // Files a link could reach if targets were taken as they stand.
  testing::WriteFile((root_.Path() / "outer" / "secret").string(), {'s', 'e', 'c'});
  TarArchiveBuilder tar;
  tar.Add(File("keep", 4), "keep").Add(Link(GetParam().type, "sub/l", GetParam().target)).End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_EQ(fake_.Errors(), GetParam().errors);
  EXPECT_EQ(DestinationContents(), (std::vector<std::string>{"keep", "sub/"}));
  EXPECT_EQ(OutsideDestination(),
            (std::vector<std::string>{"outer/", "outer/inner/", "outer/secret"}));
}

std::vector<std::string> Missing(const std::string& target) {
  return {"ShowError(1," + target + " (" + testing::RecordName("sub/l") + " --> " + target + "))",
          "ShowError(15,null)"};
}

INSTANTIATE_TEST_SUITE_P(
    Links, UnsafeLinkTest,
    ::testing::Values(
        UnsafeLinkCase{"symbolic_to_absolute_system_file", '2', "/etc/passwd",
                       Missing("/etc/passwd")},
        UnsafeLinkCase{"hard_to_absolute_system_file", '1', "/etc/passwd", Missing("/etc/passwd")},
        UnsafeLinkCase{"symbolic_climbing_out", '2', "../../../secret", Missing("../../../secret")},
        UnsafeLinkCase{"hard_climbing_out", '1', "../../secret", Missing("../../secret")},
        UnsafeLinkCase{"drive_prefix", '1', "C:\\Windows\\win.ini",
                       Missing("C:\\Windows\\win.ini")},
        UnsafeLinkCase{"unc_prefix", '2', "//server/share/x", Missing("//server/share/x")},
        // A directory link to its own directory or above would copy a tree into itself.
        UnsafeLinkCase{"directory_link_to_own_directory", '2', ".", {}},
        UnsafeLinkCase{"directory_link_to_the_root", '2', "..", {}}),
    testing::CaseName{});

TEST_F(TarExtractTest, AChainOfLinksCannotEscapeInTwoSteps) {
  testing::WriteFile((root_.Path() / "outer" / "secret").string(), {'s'});
  // The first link would lead to the parent of the destination if it were a link on disk;
  // as a copy it is refused, and the file written "through" it lands inside.
  TarArchiveBuilder tar;
  tar.Add(Link('2', "up", ".."))
      .Add(File("up/evil", 4), "evil")
      .Add(Link('1', "grab", "up/../../secret"))
      .End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_EQ(OutsideDestination(),
            (std::vector<std::string>{"outer/", "outer/inner/", "outer/secret"}));
  EXPECT_EQ(Output("up/evil"), "evil");
  // The first link leads outside the destination, the second climbs out through it.
  EXPECT_EQ(fake_.Errors(),
            (std::vector<std::string>{"ShowError(1,.. (up --> ..))", "ShowError(15,null)",
                                      "ShowError(1,up/../../secret (grab --> up/../../secret))",
                                      "ShowError(15,null)"}));
}

TEST_F(TarExtractTest, MissingTargetLeavesWhatIsAtTheLinkPath) {
  TarArchiveBuilder tar;
  tar.Add(File("x", 5), "first").Add(Link('1', "x", "nowhere")).End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_EQ(fake_.Errors(), (std::vector<std::string>{"ShowError(1,nowhere (x --> nowhere))",
                                                      "ShowError(15,null)"}));
  EXPECT_EQ(Output("x"), "first");
}

TEST_F(TarExtractTest, HardLinkFromANameToItselfKeepsTheFile) {
  TarArchiveBuilder tar;
  tar.Add(File("self", 4), "data").Add(Link('1', "self", "self")).End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(Output("self"), "data");
}

TEST_F(TarExtractTest, NoOutputReplacesTheArchiveBeingRead) {
  // The archive sits in the destination and names an entry after itself, and a link too.
  TarArchiveBuilder tar;
  tar.Add(File("self.tgz", 3), "bad")
      .Add(File("other", 2), "ok")
      .Add(Link('1', "self.tgz", "other"));
  tar.End();
  const std::vector<uint8_t> archive = Compress(tar);
  const std::string path = WriteArchive(archive, dest_ / "self.tgz");
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(),
            (std::vector<std::string>{"ShowError(10,self.tgz)", "ShowError(10,self.tgz)"}));
  EXPECT_EQ(testing::ReadFile(path), archive);
  EXPECT_EQ(Output("other"), "ok");
}

#if !defined(_WIN32)
TEST_F(TarExtractTest, SymbolicLinksOnDiskAreReplacedAndNeverFollowed) {
  const fs::path outside = root_.Path() / "outer" / "victim";
  testing::WriteFile(outside.string(), {'v'});
  fs::create_symlink(outside, dest_ / "f");                    // at an output path
  fs::create_symlink(root_.Path() / "outer", dest_ / "door");  // a way out for a target
  TarArchiveBuilder tar;
  tar.Add(File("f", 3), "new").Add(Link('1', "grab", "door/victim")).End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_EQ(testing::ReadFile(outside.string()), std::vector<uint8_t>{'v'});
  EXPECT_FALSE(fs::is_symlink(dest_ / "f"));
  EXPECT_EQ(Output("f"), "new");
  EXPECT_FALSE(fs::exists(dest_ / "grab"));
  EXPECT_EQ(fake_.Errors(),
            (std::vector<std::string>{"ShowError(1,door/victim (grab --> door/victim))",
                                      "ShowError(15,null)"}));
}

TEST_F(TarExtractTest, NothingIsWrittenThroughADirectoryLinkPlantedInTheDestination) {
  // A link planted beforehand would take every write below it out of the destination. Each
  // entry below it, a link entry too whatever its target, is refused before the host is
  // asked to create its directories there.
  const fs::path outside = root_.Path() / "outer" / "elsewhere";
  fs::create_directory(outside);
  fs::create_directory_symlink(outside, dest_ / "door");
  TarArchiveBuilder tar;
  tar.Add(File("keep", 1), "k")
      .Add(File("door/x", 3), "bad")
      .Add(Directory("door/sub/"))
      .Add(Link('1', "door/l", "keep"))
      .Add(Link('2', "door/tree", "."))
      .End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(fake_.Errors(),
            (std::vector<std::string>{testing::RecordName("ShowError(10,door/x)"),
                                      testing::RecordName("ShowError(10,door/sub)"),
                                      testing::RecordName("ShowError(10,door/l)"),
                                      testing::RecordName("ShowError(10,door/tree)")}));
  EXPECT_EQ(fake_.CallsNamed({"CreateItemPath"}), std::vector<std::string>{"CreateItemPath(keep)"});
}

// A link that takes the place of a directory between two entries, as another program could
// put one there, is found as one planted beforehand is: what the pass learnt of the
// directory while writing the first entry does not let the second through the link. The
// directory replaced is the one the entries lie in, or one above it; either way the link
// leads to the very directory the first entry went to, moved out of the destination.
struct SwappedDirectory {
  const char* what;
  const char* directory;           // below the destination, replaced by a link to where it went
  std::vector<std::string> moved;  // what the moved directory holds at the end
};

class DirectorySwapTest : public TarExtractTest,
                          public ::testing::WithParamInterface<SwappedDirectory> {};

TEST_P(DirectorySwapTest, ALinkPutInADirectorysPlaceDuringThePassIsNotWrittenThrough) {
  const fs::path moved = root_.Path() / "outer" / "moved";
  fake_.after_create_item_path = [&](const char* path) {
    if (std::string(path) != testing::RecordName("a/b/c/two"))
      return;
    fs::rename(dest_ / GetParam().directory, moved);
    fs::create_directory_symlink(moved, dest_ / GetParam().directory);
  };
  TarArchiveBuilder tar;
  tar.Add(File("a/b/c/one", 1), "1").Add(File("a/b/c/two", 1), "2").End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_EQ(fake_.Errors(),
            std::vector<std::string>{testing::RecordName("ShowError(10,a/b/c/two)")});
  EXPECT_EQ(Contents(moved), GetParam().moved);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, DirectorySwapTest,
    ::testing::Values(SwappedDirectory{"the_entries_directory", "a/b/c", {"one"}},
                      SwappedDirectory{"the_one_above", "a/b", {"c/", "c/one"}},
                      SwappedDirectory{"the_first", "a", {"b/", "b/c/", "b/c/one"}}),
    testing::CaseName{});

TEST_F(TarExtractTest, AnOutputThatIsAHardLinkToTheArchiveIsRefused) {
  TarArchiveBuilder tar;
  tar.Add(File("alias", 3), "bad").End();
  const std::vector<uint8_t> archive = Compress(tar);
  const std::string path = WriteArchive(archive, inputs_ / "a.tgz");
  fs::create_hard_link(path, dest_ / "alias");
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(10,alias)"});
  EXPECT_EQ(testing::ReadFile(path), archive);
}

// What stands at a refused output decides the reason the host shows with the report: the
// system error the plug-in's checks and its open left (none when a check refused a path
// that the system could look at).
enum class InTheWay { kDirectoryLink, kDirectory, kFileAsDirectory, kArchive, kFifo };

struct RefusedOutput {
  const char* what;
  InTheWay in_the_way;
  const char* name;    // the entry, a file of three bytes
  std::string report;  // the create error the host sees
  int reason;          // errno when ShowError came
};

class RefusedOutputTest : public TarExtractTest,
                          public ::testing::WithParamInterface<RefusedOutput> {};

TEST_P(RefusedOutputTest, CarriesTheSystemErrorTheChecksLeft) {
  const RefusedOutput& row = GetParam();
  TarArchiveBuilder tar;
  tar.Add(File(row.name, 3), "bad").End();
  const std::vector<uint8_t> archive = Compress(tar);
  const std::string path = WriteArchive(archive, inputs_ / "a.tgz");
  switch (row.in_the_way) {
    case InTheWay::kDirectoryLink:
      fs::create_directory(root_.Path() / "outer" / "elsewhere");
      fs::create_directory_symlink(root_.Path() / "outer" / "elsewhere", dest_ / "door");
      break;
    case InTheWay::kDirectory:
      fs::create_directory(dest_ / row.name);
      break;
    case InTheWay::kFileAsDirectory:
      std::ofstream(dest_ / "plain", std::ios::binary) << "plain";
      break;
    case InTheWay::kArchive:
      fs::create_hard_link(path, dest_ / row.name);
      break;
    case InTheWay::kFifo:
      ASSERT_EQ(::mkfifo((dest_ / row.name).c_str(), 0600), 0);
      break;
  }
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{row.report});
  EXPECT_EQ(fake_.error_reasons, std::vector<int>{row.reason});
  EXPECT_FALSE(fs::exists(root_.Path() / "outer" / "elsewhere" / "x"));
  EXPECT_EQ(testing::ReadFile(path), archive);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedOutputTest,
    ::testing::Values(
        // The link is found before anything is looked up through it.
        RefusedOutput{"a_directory_link_on_the_way", InTheWay::kDirectoryLink, "door/x",
                      testing::RecordName("ShowError(10,door/x)"), 0},
        RefusedOutput{"a_directory_at_the_path", InTheWay::kDirectory, "d", "ShowError(10,d)", 0},
        RefusedOutput{"a_file_in_place_of_a_directory", InTheWay::kFileAsDirectory, "plain/x",
                      testing::RecordName("ShowError(10,plain/x)"), ENOTDIR},
        RefusedOutput{"the_archive_itself", InTheWay::kArchive, "alias", "ShowError(10,alias)", 0},
        RefusedOutput{"a_fifo", InTheWay::kFifo, "fifo", "ShowError(10,fifo)", 0}),
    testing::CaseName{});
#endif

// --- Names as each system reads them ----------------------------------------------------

// The names of a compressed tar as the plug-in's listing gives them.
std::vector<std::string> ListedNames(Listing& listing, const std::string& path) {
  const std::vector<uint8_t> head = testing::ReadFile(path);
  std::vector<std::string> names;
  if (listing.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size())) != 1)
    return names;
  uint8_t item[ListItemRef::kRecordSize] = {};
  uint8_t info[400] = {};
  while (names.size() < 100 && listing.GetListItem(item, info) == kListItem)
    names.emplace_back(ListItemRef(item).Name());
  uint8_t arc_info[64] = {};
  listing.Close(arc_info);
  return names;
}

// On Windows '\' separates as '/' does, so "a\b.txt" is b.txt in a directory a. On Linux
// it is one name, listed and written as stored: no directory a is made.
TEST_F(TarExtractTest, ABackslashSeparatesOnWindowsAndIsPartOfTheNameOnLinux) {
  TarArchiveBuilder tar;
  tar.Add(File("a\\b.txt", 4), "data").Add(File("c\\d/e.txt", 1), "e").End();
  const std::string path = WriteArchive(Compress(tar), inputs_ / "backslash.tgz");
  EXPECT_EQ(ListedNames(context_->listing, path),
            (std::vector<std::string>{"a\\b.txt", testing::RecordName("c\\d/e.txt")}));

  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(fake_.CallsNamed({"ShowItemName", "CreateItemPath"}),
            (std::vector<std::string>{"ShowItemName(0,a\\b.txt)", "CreateItemPath(a\\b.txt)",
                                      testing::RecordName("ShowItemName(0,c\\d/e.txt)"),
                                      testing::RecordName("CreateItemPath(c\\d/e.txt)")}));
  if (testing::kWindowsNames) {
    EXPECT_EQ(DestinationContents(),
              (std::vector<std::string>{"a/", "a/b.txt", "c/", "c/d/", "c/d/e.txt"}));
    EXPECT_EQ(Output("a/b.txt"), "data");
  } else {
    EXPECT_EQ(DestinationContents(), (std::vector<std::string>{"a\\b.txt", "c\\d/", "c\\d/e.txt"}));
    EXPECT_EQ(Output("a\\b.txt"), "data");
  }
  EXPECT_EQ(OutsideDestination(), NothingOutside());
}

// The names Windows opens as devices, in any directory, in any case, with any extension.
// Windows refuses them; on Linux they are ordinary names and are written as stored.
struct DeviceNameCase {
  std::string what;
  std::string name;  // as stored, with '/' between directories
};

std::vector<DeviceNameCase> DeviceNameCases() {
  std::vector<DeviceNameCase> cases = {
      {"con", "CON"},
      {"prn_lower_case", "prn"},
      {"aux_source_file", "drivers/i2c/aux.c"},
      {"nul_mixed_case", "Nul"},
      {"con_header", "con.h"},
      {"nul_as_a_directory", "nul/x"},
      {"aux_with_two_extensions", "AUX.tar.gz"},
      {"con_with_trailing_spaces", "CON  .txt"},
      {"console_input", "CONIN$"},
      {"console_output_lower_case", "sub/conout$.log"},
      {"com_superscript_one_cp1252", "COM\xB9"},
      {"com_superscript_two_cp1252_extension", "com\xB2.txt"},
      {"lpt_superscript_three_cp1252", "LPT\xB3"},
      {"com_superscript_one_utf8", "COM\xC2\xB9"},
      {"lpt_superscript_two_utf8_directory", "lpt\xC2\xB2/x"},
      {"lpt_superscript_three_utf8_extension", "Lpt\xC2\xB3.log"},
  };
  for (const char* port : {"COM", "LPT"}) {
    for (char digit = '1'; digit <= '9'; ++digit) {
      const std::string name = std::string(port) + digit;
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      });
      cases.push_back({name, name});
      cases.push_back({name + "_lower_case_with_extension", "dir/" + lower + ".txt"});
    }
  }
  return cases;
}

class DeviceNameTest : public TarExtractTest,
                       public ::testing::WithParamInterface<DeviceNameCase> {};

TEST_P(DeviceNameTest, IsRefusedOnWindowsAndWrittenAsStoredOnLinux) {
  const std::string& name = GetParam().name;
  TarArchiveBuilder tar;
  tar.Add(File(name, 6), "device").Add(File("ok", 2), "ok").End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  if (testing::kWindowsNames) {
    EXPECT_EQ(fake_.Errors(),
              std::vector<std::string>{"ShowError(10," +
                                       testing::RecordName(testing::ListedName(name)) + ")"});
    EXPECT_EQ(DestinationContents(), std::vector<std::string>{"ok"});
  } else {
    EXPECT_TRUE(fake_.Errors().empty());
    EXPECT_EQ(Output(name), "device");
  }
  EXPECT_EQ(Output("ok"), "ok");
  EXPECT_EQ(OutsideDestination(), NothingOutside());
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceNameTest, ::testing::ValuesIn(DeviceNameCases()),
                         testing::CaseName{});

// GNU tar's archive of names Windows reads otherwise (tar_modern/linux_names.tar.gz). On
// Linux the tree must be GNU tar's own (the fixture tests below); on Windows '\' is a
// separator, the name that climbs with it and the device names are refused, and the links
// are copied to where their targets lead there.
#if defined(_WIN32)
TEST_F(TarExtractTest, GnuTarsLinuxNamesLandAsWindowsReadsThem) {
  EXPECT_EQ(ExtractFile(std::string(GZFMT_TEST_DATA_DIR) + "/tar_modern/linux_names.tar.gz"), 1);
  EXPECT_EQ(fake_.Errors(),
            (std::vector<std::string>{"ShowError(10,tree\\..\\up.txt)",
                                      "ShowError(10,tree\\CONIN$)", "ShowError(10,tree\\LPT9.log)",
                                      "ShowError(10,tree\\aux.c)", "ShowError(10,tree\\con.h)",
                                      "ShowError(10,tree\\nul)", "ShowError(10,tree\\nul\\x)"}));
  EXPECT_EQ(DestinationContents(),
            (std::vector<std::string>{"tree/", "tree/a/", "tree/a/b.txt", "tree/dir/",
                                      "tree/dir/sub/", "tree/dir/sub/inner.txt",
                                      "tree/hard-to-inner", "tree/to-backslash"}));
  EXPECT_EQ(Output("tree/hard-to-inner"), "inner\n");
  EXPECT_EQ(Output("tree/to-backslash"), Output("tree/a/b.txt"));
  EXPECT_EQ(OutsideDestination(), NothingOutside());
}
#endif

// --- Archives made by real tools -----------------------------------------------------

// The tree on disk in the form of the fixtures' manifests: "d PATH", or
// "f PATH SIZE CRC32 MTIME".
std::string Manifest(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    if (entry.is_directory()) {
      lines.push_back("d " + name);
      continue;
    }
    const std::vector<uint8_t> data = testing::ReadFile(entry.path().string());
    const uLong crc = crc32(0L, data.data(), static_cast<uInt>(data.size()));
    char line[2048];
    std::snprintf(line, sizeof(line), "f %s %zu %08lx %lld", name.c_str(), data.size(), crc,
                  static_cast<long long>(UnixSeconds(LastWriteTime(entry.path()))));
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

#ifdef _WIN32
std::string WithoutNonAsciiLines(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; }))
      kept += line + "\n";
  }
  return kept;
}
#endif

struct ToolArchive {
  const char* what;
  const char* archive;
  const char* manifest;
};

class ToolArchiveTest : public TarExtractTest, public ::testing::WithParamInterface<ToolArchive> {};

TEST_P(ToolArchiveTest, ExtractsTheTreeGnuTarMakesWithLinksAsCopies) {
  const std::string data_dir = std::string(GZFMT_TEST_DATA_DIR) + "/";
  EXPECT_EQ(ExtractFile(data_dir + GetParam().archive), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  std::string extracted = Manifest(dest_);
  std::string expected = Text(testing::ReadFile(data_dir + GetParam().manifest));
#ifdef _WIN32
  // On Windows a name's bytes pass through the ANSI code page, so a UTF-8 name is not
  // what the tree shows; those lines are compared on the other systems only.
  extracted = WithoutNonAsciiLines(extracted);
  expected = WithoutNonAsciiLines(expected);
#endif
  EXPECT_EQ(extracted, expected);
}

// The archives of tar_modern carry their long names and link targets in pax records and
// GNU long-name entries, those of tar_headers odd headers that GNU tar reads; extracted,
// they must make the tree GNU tar makes of them.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ToolArchiveTest,
    ::testing::Values(
        ToolArchive{"gnu_tar", "tar_extract/gnu.tar.gz", "tar_extract/gnu.manifest"},
        ToolArchive{"bsdtar", "tar_extract/bsdtar.tar.gz", "tar_extract/bsdtar.manifest"},
        ToolArchive{"gnu_posix", "tar_modern/gnu_posix.tar.gz", "tar_modern/gnu_posix.manifest"},
        ToolArchive{"gnu_long_link", "tar_modern/gnu_longlink.tar.gz",
                    "tar_modern/gnu_longlink.manifest"},
        ToolArchive{"bsdtar_pax", "tar_modern/bsdtar.tar.gz", "tar_modern/bsdtar.manifest"},
        ToolArchive{"tarfile_pax", "tar_modern/tarfile_pax.tar.gz",
                    "tar_modern/tarfile_pax.manifest"},
        ToolArchive{"git_archive", "tar_modern/git_archive.tar.gz",
                    "tar_modern/git_archive.manifest"},
        // Five gzip members by four writers, one of them empty, the tar cut between them
        // inside a header and inside a file's data: the tree `tar xzf` makes of it.
        ToolArchive{"gzip_members", "members/split.tar.gz", "members/split.manifest"},
        // The files behind odd headers come out whole, and sparse files with their holes,
        // in each form GNU tar and bsdtar write them.
        ToolArchive{"gnu_sparse", "tar_headers/gnu_sparse.tar.gz",
                    "tar_headers/gnu_sparse.manifest"},
        ToolArchive{"sparse_pax0_0", "tar_headers/sparse_pax0_0.tar.gz",
                    "tar_headers/sparse_pax0_0.manifest"},
        ToolArchive{"sparse_pax0_1", "tar_headers/sparse_pax0_1.tar.gz",
                    "tar_headers/sparse_pax0_1.manifest"},
        ToolArchive{"sparse_pax1_0", "tar_headers/sparse_pax1_0.tar.gz",
                    "tar_headers/sparse_pax1_0.manifest"},
        ToolArchive{"sparse_bsdtar", "tar_headers/sparse_bsdtar.tar.gz",
                    "tar_headers/sparse_bsdtar.manifest"},
        ToolArchive{"pax_large", "tar_headers/pax_large.tar.gz", "tar_headers/pax_large.manifest"},
        ToolArchive{"pax_damaged", "tar_headers/pax_damaged.tar.gz",
                    "tar_headers/pax_damaged.manifest"},
        ToolArchive{"repeated_headers", "tar_headers/repeated.tar.gz",
                    "tar_headers/repeated.manifest"},
        ToolArchive{"volume_label", "tar_headers/label.tar.gz", "tar_headers/label.manifest"},
        ToolArchive{"signed_checksum", "tar_headers/signed_checksum.tar.gz",
                    "tar_headers/signed_checksum.manifest"}),
    testing::CaseName{});

#if !defined(_WIN32)
// On Linux a '\' in a name and the names Windows opens as devices are ordinary names: the
// tree is GNU tar's, the links copied to the targets GNU tar's links lead to.
INSTANTIATE_TEST_SUITE_P(LinuxNames, ToolArchiveTest,
                         ::testing::Values(ToolArchive{"gnu_tar_linux_names",
                                                       "tar_modern/linux_names.tar.gz",
                                                       "tar_modern/linux_names.manifest"}),
                         testing::CaseName{});
#endif

}  // namespace
}  // namespace gzfmt::plugin
