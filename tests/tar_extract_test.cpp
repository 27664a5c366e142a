// Extraction and testing of compressed tar archives, end to end through the plug-in's
// context: the host's calls, the files, directories and link copies on disk, and their
// times, compared with the tree that GNU tar extracts from the same archives. Every test
// extracts into a fresh, empty destination that is the current directory; archives are
// written beside it unless a test puts one inside on purpose.
#include "plugin/tar_extractor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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
  EXPECT_EQ(visible[2], "ShowItemName(0,d\\f)");
  EXPECT_EQ(visible[3].rfind("AskOverwrite(d\\f,20000,0x", 0), 0u);
  EXPECT_EQ(visible[4], "CreateItemPath(d\\f)");
  EXPECT_EQ(visible[5], "ShowItemName(0,d\\h)");
  EXPECT_EQ(visible[6].rfind("AskOverwrite(d\\h,0,0x", 0), 0u);
  EXPECT_EQ(visible[7], "CreateItemPath(d\\h)");
  EXPECT_EQ(visible[8], "ShowItemName(0,d\\s)");
  EXPECT_EQ(visible[10], "CreateItemPath(d\\s)");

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
  EXPECT_EQ(Visible(), (std::vector<std::string>{"ShowItemName(1,d)", "ShowItemName(1,d\\a)",
                                                 "ShowItemName(1,d\\l)", "ShowItemName(1,b)"}));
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

TEST_F(TarExtractTest, CutArchiveKeepsWhatCameBeforeAndReportsTheDamage) {
  const std::string first = Text(testing::CompressibleData(5000, 1));
  TarArchiveBuilder tar;
  tar.Add(File("first", first.size()), first)
      .Add(File("second", 400000), Text(testing::CompressibleData(400000, 2)))
      .End();
  std::vector<uint8_t> archive = Compress(tar);
  archive.resize(archive.size() / 2);
  EXPECT_EQ(Extract(archive), 1);
  EXPECT_EQ(Output("first"), first);
  const std::vector<std::string> errors = fake_.Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "ShowError(13,null)");
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      "ShowError(0," + (inputs_ / "archive.tar.gz").string() + ")"),
            errors.end());
}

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
  const std::string listed = "dir\\" + std::string(1019, 'n');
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
  const char* report;                // the ShowError it gives, or "" for none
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
        UnsafeEntryNameCase{"parent_components", File("../../x", 0), "ShowError(10,..\\..\\x)", {}},
        UnsafeEntryNameCase{"absolute_lands_inside", File("/etc/x", 0), "", {"etc/", "etc/x"}},
        UnsafeEntryNameCase{"drive_prefix", File("C:\\x", 0), "ShowError(10,C:\\x)", {}},
        UnsafeEntryNameCase{
            "prefix_supplies_parent", File("x", 0).Prefix("../.."), "ShowError(10,..\\..\\x)", {}},
        UnsafeEntryNameCase{"long_name_climbs", File("short", 0), "ShowError(10,..\\..\\x)", {}},
        UnsafeEntryNameCase{
            "trailing_dots_climb", File("a/.../x", 0), "ShowError(10,a\\...\\x)", {}}),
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
  return {"ShowError(1," + target + " (sub\\l --> " + target + "))", "ShowError(15,null)"};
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
            (std::vector<std::string>{"ShowError(10,door\\x)", "ShowError(10,door\\sub)",
                                      "ShowError(10,door\\l)", "ShowError(10,door\\tree)"}));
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
    if (std::string(path) != "a\\b\\c\\two")
      return;
    fs::rename(dest_ / GetParam().directory, moved);
    fs::create_directory_symlink(moved, dest_ / GetParam().directory);
  };
  TarArchiveBuilder tar;
  tar.Add(File("a/b/c/one", 1), "1").Add(File("a/b/c/two", 1), "2").End();
  EXPECT_EQ(Extract(Compress(tar)), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(10,a\\b\\c\\two)"});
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
  const char* report;  // the create error the host sees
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
                      "ShowError(10,door\\x)", 0},
        RefusedOutput{"a_directory_at_the_path", InTheWay::kDirectory, "d", "ShowError(10,d)", 0},
        RefusedOutput{"a_file_in_place_of_a_directory", InTheWay::kFileAsDirectory, "plain/x",
                      "ShowError(10,plain\\x)", ENOTDIR},
        RefusedOutput{"the_archive_itself", InTheWay::kArchive, "alias", "ShowError(10,alias)", 0},
        RefusedOutput{"a_fifo", InTheWay::kFifo, "fifo", "ShowError(10,fifo)", 0}),
    testing::CaseName{});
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
  // Files whose names end in this are left out of the extracted tree's comparison: the
  // manifest leaves them out, since they do not yet come out as GNU tar makes them.
  const char* left_out = nullptr;
};

std::string WithoutFilesEndingIn(const std::string& text, const std::string& ending) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    const size_t name_end = line.find(' ', 2);
    if (line.starts_with("f ") && line.substr(2, name_end - 2).ends_with(ending))
      continue;
    kept += line + "\n";
  }
  return kept;
}

class ToolArchiveTest : public TarExtractTest, public ::testing::WithParamInterface<ToolArchive> {};

TEST_P(ToolArchiveTest, ExtractsTheTreeGnuTarMakesWithLinksAsCopies) {
  const std::string data_dir = std::string(GZFMT_TEST_DATA_DIR) + "/";
  EXPECT_EQ(ExtractFile(data_dir + GetParam().archive), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  std::string extracted = Manifest(dest_);
  std::string expected = Text(testing::ReadFile(data_dir + GetParam().manifest));
  if (GetParam().left_out != nullptr)
    extracted = WithoutFilesEndingIn(extracted, GetParam().left_out);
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
        // The files behind odd headers come out whole. The sparse files themselves are
        // still extracted as stored, without their holes, and are not compared.
        ToolArchive{"gnu_sparse", "tar_headers/gnu_sparse.tar.gz",
                    "tar_headers/gnu_sparse.manifest", ".img"},
        ToolArchive{"pax_large", "tar_headers/pax_large.tar.gz", "tar_headers/pax_large.manifest"},
        ToolArchive{"pax_damaged", "tar_headers/pax_damaged.tar.gz",
                    "tar_headers/pax_damaged.manifest"},
        ToolArchive{"repeated_headers", "tar_headers/repeated.tar.gz",
                    "tar_headers/repeated.manifest"},
        ToolArchive{"volume_label", "tar_headers/label.tar.gz", "tar_headers/label.manifest"},
        ToolArchive{"signed_checksum", "tar_headers/signed_checksum.tar.gz",
                    "tar_headers/signed_checksum.manifest"}),
    testing::CaseName{});

}  // namespace
}  // namespace gzfmt::plugin
