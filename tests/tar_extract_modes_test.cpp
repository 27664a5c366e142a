// What a tar extraction gives the files and directories it makes besides their contents:
// on Linux the entries' permission bits less the umask, as tar gives them to a user who is
// not root, and never set-user-ID, set-group-ID or sticky; on both systems each
// directory's own time, set once everything in it is written. Link copies take their
// targets' bits and times. End to end through the plug-in's context and the fake host, and
// compared with the trees GNU tar extracts from archives of GNU tar and bsdtar.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "plugin/pending_directories.h"
#include "plugin/plugin_context.h"
#include "tests/support/case_name.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

namespace fs = std::filesystem;
using testing::TarArchiveBuilder;
using testing::TarHeaderBuilder;
using Strings = std::vector<std::string>;

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Even seconds throughout: times reach the disk through the two-second steps of a DOS
// date-time.
constexpr int64_t kFileTime = 1600000000;

TarHeaderBuilder File(const std::string& name, size_t size, int64_t mtime = kFileTime) {
  return TarHeaderBuilder().Name(name).Size(size).Mtime(static_cast<uint64_t>(mtime));
}
TarHeaderBuilder Directory(const std::string& name, int64_t mtime, uint64_t mode = 0755) {
  return TarHeaderBuilder().Name(name).Type('5').Mode(mode).Mtime(static_cast<uint64_t>(mtime));
}
TarHeaderBuilder Link(char type, const std::string& name, const std::string& target) {
  return TarHeaderBuilder().Name(name).Type(type).LinkName(target).Mtime(kFileTime);
}

std::vector<uint8_t> Compress(const TarArchiveBuilder& tar) {
  testing::GzipMember member;
  member.payload = tar.Bytes();
  return member.Build();
}

int64_t UnixSeconds(const fs::path& path) {
  platform::FileTime time = 0;
  platform::FindLastWriteTime(path.string().c_str(), &time);
  return static_cast<int64_t>((time - platform::kUnixEpochAsFileTime) / platform::kTicksPerSecond);
}

#if !defined(_WIN32)
// The process's umask, read as the system gives it (and put back at once).
unsigned Umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// The mode bits below the file type: permissions, set-ID and sticky.
unsigned ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// What tar gives a user who is not root for an entry of this mode.
unsigned AsTarGivesIt(unsigned mode) {
  return mode & 0777 & ~Umask();
}
#endif

class TarExtractModesTest : public testing::ExtractionFixture {
 protected:
  int32_t Extract(const TarArchiveBuilder& tar, testing::ExtractFlags flags = {}) {
    return ExtractFile(WriteArchive(Compress(tar), "archive.tar.gz"), flags);
  }
  int64_t TimeOf(const std::string& name) const { return UnixSeconds(dest_ / name); }
};

// --- Directory times ----------------------------------------------------------------

TEST_F(TarExtractModesTest, EachDirectoryGetsItsEntrysTimeAfterEverythingInItIsWritten) {
  TarArchiveBuilder tar;
  tar.Add(Directory("a/", 1000000000))
      .Add(Directory("a/b/", 1100000000))
      .Add(Directory("a/b/c/", 1200000000))
      .Add(File("a/b/c/leaf", 4, 1250000000), "leaf")
      .Add(File("a/in-a", 2), "aa")
      // A directory stored after its contents, as an appended archive has it.
      .Add(File("late/f", 1), "f")
      .Add(Directory("late/", 1300000000))
      // Files made after the directory entries, in the deepest and the top directory.
      .Add(File("a/b/c/later", 1), "l")
      .Add(File("a/b/later", 1), "l")
      .End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(TimeOf("a"), 1000000000);
  EXPECT_EQ(TimeOf("a/b"), 1100000000);
  EXPECT_EQ(TimeOf("a/b/c"), 1200000000);
  EXPECT_EQ(TimeOf("late"), 1300000000);
  EXPECT_EQ(TimeOf("a/b/c/leaf"), 1250000000);
  EXPECT_EQ(TimeOf("a/in-a"), kFileTime);
}

TEST_F(TarExtractModesTest, StampingMakesNoHostCalls) {
  // Stamping is the platform's work, after the walk: the host sees the calls of the
  // entries, in their order (the time conversion where each entry is read), and after the
  // last entry's data only the polls of the walk's end.
  TarArchiveBuilder tar;
  tar.Add(Directory("d/", 1000000000, 0555)).Add(File("d/f", 1), "f").End();
  EXPECT_EQ(Extract(tar), 1);
  Strings calls = fake_.CallsNamed({"UnixTimeToDosTime", "IsItemSelected", "ShowItemName",
                                    "AskOverwrite", "CreateItemPath", "ShowError", "ReceiveData"});
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls[7].rfind("AskOverwrite(" + testing::RecordName("d/f") + ",1,0x", 0), 0u)
      << calls[7];
  calls[7] = "AskOverwrite";
  EXPECT_EQ(calls,
            (Strings{"UnixTimeToDosTime(1000000000,1)", "IsItemSelected(d)", "ShowItemName(0,d)",
                     "CreateItemPath(d)", "UnixTimeToDosTime(1600000000,1)",
                     "IsItemSelected(" + testing::RecordName("d/f") + ")",
                     "ShowItemName(0," + testing::RecordName("d/f") + ")", "AskOverwrite",
                     "CreateItemPath(" + testing::RecordName("d/f") + ")", "ReceiveData(1)"}));
  const auto data = std::find(fake_.calls.begin(), fake_.calls.end(), "ReceiveData(1)");
  ASSERT_NE(data, fake_.calls.end());
  for (auto call = data + 1; call != fake_.calls.end(); ++call)
    EXPECT_EQ(call->rfind("IsCancelled", 0), 0u) << *call;
  EXPECT_EQ(TimeOf("d"), 1000000000);
}

TEST_F(TarExtractModesTest, ARepeatedDirectoryTakesItsLastEntryAndAnExistingOneIsStampedToo) {
  // As GNU tar does: every directory entry extracted sets its directory's time, also one
  // that was there before the pass. The destination itself is the host's and is left.
  fs::create_directory(dest_ / "existing");
  TarArchiveBuilder tar;
  tar.Add(Directory("./", 1000000000, 0700))
      .Add(Directory("twice/", 1000000000, 0700))
      .Add(File("twice/f", 1), "f")
      .Add(Directory("twice/", 1100000000, 0750))
      .Add(Directory("existing/", 1200000000, 0705))
      .End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(TimeOf("twice"), 1100000000);
  EXPECT_EQ(TimeOf("existing"), 1200000000);
  EXPECT_NE(UnixSeconds(dest_), 1000000000);
#if !defined(_WIN32)
  EXPECT_EQ(ModeOf(dest_ / "twice"), AsTarGivesIt(0750));
  EXPECT_EQ(ModeOf(dest_ / "existing"), AsTarGivesIt(0705));
  EXPECT_EQ(ModeOf(dest_), 0755u & ~Umask()) << "the destination is not the archive's";
#endif
}

TEST_F(TarExtractModesTest, WithoutPathsNoDirectoryIsMadeOrStamped) {
  TarArchiveBuilder tar;
  tar.Add(Directory("d/", 1000000000)).Add(File("d/f", 1), "f").End();
  EXPECT_EQ(Extract(tar, {.keep_paths = false}), 1);
  EXPECT_FALSE(fs::exists(dest_ / "d"));
  EXPECT_EQ(TimeOf("f"), kFileTime);
}

TEST_F(TarExtractModesTest, DirectoriesKeptBeforeACancelStillGetTheirTimes) {
  // As tar leaves them when it stops: the directories made so far are finished.
  const std::string large = std::string(1 << 20, 'x');
  TarArchiveBuilder tar;
  tar.Add(Directory("d/", 1000000000))
      .Add(File("d/large", large.size()), large)
      .Add(Directory("after/", 1100000000))
      .End();
  fake_.cancel_after_polls = 8;
  EXPECT_EQ(Extract(tar), 1);
  ASSERT_TRUE(fake_.polls > 8) << "the pass was cancelled";
  EXPECT_FALSE(fs::exists(dest_ / "d" / "large"));
  EXPECT_FALSE(fs::exists(dest_ / "after"));
  EXPECT_EQ(TimeOf("d"), 1000000000);
}

TEST_F(TarExtractModesTest, AFullDirectoryListIsReportedOnceAndLaterDirectoriesKeepTheirTimes) {
  // Three records of a one-letter name fit: 8 bytes of fields, the name and its zero, and
  // 4 bytes of index each.
  context_->tar_extractor.LimitPendingDirectories(3 * (8 + 2 + 4) + 5);
  TarArchiveBuilder tar;
  for (const char* name : {"a/", "b/", "c/", "d/", "e/"})
    tar.Add(Directory(name, 1000000000));
  tar.Add(File("e/f", 1), "f").End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_EQ(fake_.Errors(), Strings{"ShowError(5,null)"});
  for (const char* kept : {"a", "b", "c"})
    EXPECT_EQ(TimeOf(kept), 1000000000) << kept;
  for (const char* dropped : {"d", "e"}) {
    EXPECT_TRUE(fs::is_directory(dest_ / dropped)) << dropped;
    EXPECT_NE(TimeOf(dropped), 1000000000) << dropped;
  }
  EXPECT_TRUE(fs::exists(dest_ / "e" / "f")) << "the pass goes on";
}

TEST_F(TarExtractModesTest, ADirectoryCopyForALinkKeepsTheCopiedDirectoriesTimes) {
  TarArchiveBuilder tar;
  tar.Add(Directory("tree/", 1000000000, 0750))
      .Add(Directory("tree/sub/", 1100000000, 0700))
      .Add(File("tree/sub/f", 1, 1200000000), "f")
      .Add(Link('2', "copy", "tree"))
      .Add(Directory("holder/", 1300000000))
      .Add(Link('2', "holder/copy", "../tree/sub"))
      .End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(TimeOf("copy"), 1000000000);
  EXPECT_EQ(TimeOf("copy/sub"), 1100000000);
  EXPECT_EQ(TimeOf("copy/sub/f"), 1200000000);
  EXPECT_EQ(TimeOf("holder/copy"), 1100000000);
  // The copy inside holder was written after holder's first stamp; the last one holds.
  EXPECT_EQ(TimeOf("holder"), 1300000000);
#if !defined(_WIN32)
  EXPECT_EQ(ModeOf(dest_ / "copy"), AsTarGivesIt(0750));
  EXPECT_EQ(ModeOf(dest_ / "copy" / "sub"), AsTarGivesIt(0700));
#endif
}

#if !defined(_WIN32)
// A link that takes the place of a directory during the pass, as another program could
// put one there, must not lead the stamp at the end to the directory it names, outside
// the destination: neither a link on the way to a kept directory nor one at its place.
// (The Windows build's standard library makes no links: Linux only.)
struct SwappedDirectory {
  const char* what;
  const char* directory;  // below the destination, replaced by a link to where it went
};

class StampSwapTest : public TarExtractModesTest,
                      public ::testing::WithParamInterface<SwappedDirectory> {};

TEST_P(StampSwapTest, ALinkPutInADirectorysPlaceLeadsNoStampOutside) {
  const fs::path moved = root_.Path() / "moved";
  fake_.after_create_item_path = [&](const char* path) {
    if (std::string(path) != "last")
      return;
    fs::rename(dest_ / GetParam().directory, moved);
    fs::create_directory_symlink(moved, dest_ / GetParam().directory);
  };
  TarArchiveBuilder tar;
  tar.Add(Directory("a/", 1000000000, 0777))
      .Add(Directory("a/b/", 1100000000, 0777))
      .Add(File("last", 1), "l")
      .End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  for (const fs::path& dir : {moved, moved / "b"}) {
    if (!fs::exists(dir))
      continue;
    EXPECT_NE(UnixSeconds(dir), 1000000000) << dir;
    EXPECT_NE(UnixSeconds(dir), 1100000000) << dir;
    EXPECT_EQ(ModeOf(dir), 0777u & ~Umask()) << dir;
  }
}

INSTANTIATE_TEST_SUITE_P(Swaps, StampSwapTest,
                         ::testing::Values(SwappedDirectory{"the_directory_itself", "a/b"},
                                           SwappedDirectory{"the_one_above", "a"}),
                         testing::CaseName{});

// --- Permission bits (Linux) -----------------------------------------------------------

TEST_F(TarExtractModesTest, FilesGetTheirEntrysBitsLessTheUmaskNeverSetIdOrSticky) {
  const unsigned modes[] = {0755, 0644,  0600,  0444,  0700,  0640,
                            0777, 04755, 02755, 01777, 07777, 0};
  TarArchiveBuilder tar;
  for (const unsigned mode : modes) {
    char name[16];
    std::snprintf(name, sizeof(name), "f%04o", mode);
    tar.Add(File(name, 4).Mode(mode), "data");
  }
  // A device entry becomes an empty file, with its bits as well.
  tar.Add(TarHeaderBuilder().Name("fifo").Type('6').Mode(0751));
  tar.End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  for (const unsigned mode : modes) {
    char name[16];
    std::snprintf(name, sizeof(name), "f%04o", mode);
    EXPECT_EQ(ModeOf(dest_ / name), AsTarGivesIt(mode)) << name;
    EXPECT_EQ(fs::file_size(dest_ / name), 4u) << name;
  }
  EXPECT_EQ(ModeOf(dest_ / "fifo"), AsTarGivesIt(0751));
}

TEST_F(TarExtractModesTest, TheBitsComeFromTheUstarFieldNotFromAPaxRecord) {
  // pax defines no mode record: one that an archive carries changes nothing.
  const std::string records = testing::PaxRecord("mode", "0777");
  TarArchiveBuilder tar;
  tar.Add(TarHeaderBuilder().Name("PaxHeaders/f").Type('x').Size(records.size()), records)
      .Add(File("f", 1).Mode(0640), "f")
      .End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(ModeOf(dest_ / "f"), AsTarGivesIt(0640));
}

TEST_F(TarExtractModesTest, AReadOnlyDirectoryStillTakesItsEntriesAndLinkCopies) {
  TarArchiveBuilder tar;
  tar.Add(Directory("ro/", 1000000000, 0555))
      .Add(File("ro/f", 4).Mode(0640), "data")
      .Add(Directory("ro/locked/", 1100000000, 0500))
      .Add(File("ro/locked/g", 1), "g")
      .Add(Link('2', "ro/s", "f"))
      .Add(Link('1', "ro/locked/h", "ro/f"))
      .Add(Directory("none/", 1200000000, 0))
      .Add(File("none/f", 1), "n")
      .End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(ModeOf(dest_ / "ro"), AsTarGivesIt(0555));
  EXPECT_EQ(ModeOf(dest_ / "ro" / "locked"), AsTarGivesIt(0500));
  EXPECT_EQ(ModeOf(dest_ / "none"), 0u);
  EXPECT_EQ(TimeOf("ro"), 1000000000);
  EXPECT_EQ(TimeOf("ro/locked"), 1100000000);
  EXPECT_EQ(TimeOf("none"), 1200000000);
  testing::AllowOwnerEverywhere(dest_);
  EXPECT_EQ(testing::ReadFile((dest_ / "ro" / "locked" / "g").string()).size(), 1u);
  EXPECT_EQ(testing::ReadFile((dest_ / "none" / "f").string()).size(), 1u);
  // The copies have their target's bits.
  EXPECT_EQ(ModeOf(dest_ / "ro" / "s"), AsTarGivesIt(0640));
  EXPECT_EQ(ModeOf(dest_ / "ro" / "locked" / "h"), AsTarGivesIt(0640));
}

TEST_F(TarExtractModesTest, ALinkCopyGetsItsTargetsBitsLessTheUmask) {
  // A target that was in the destination before the pass keeps bits the umask would
  // not give; its copy is made as a copy that does not preserve modes makes it.
  testing::WriteFile((dest_ / "before").string(), {'b'});
  fs::permissions(dest_ / "before", static_cast<fs::perms>(0777));
  TarArchiveBuilder tar;
  tar.Add(File("run.sh", 2).Mode(0750), "sh")
      .Add(Link('2', "symbolic", "run.sh"))
      .Add(Link('1', "hard", "run.sh"))
      .Add(Link('2', "old", "before"))
      .End();
  EXPECT_EQ(Extract(tar), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  EXPECT_EQ(ModeOf(dest_ / "symbolic"), AsTarGivesIt(0750));
  EXPECT_EQ(ModeOf(dest_ / "hard"), AsTarGivesIt(0750));
  EXPECT_EQ(ModeOf(dest_ / "old"), AsTarGivesIt(0777));
}

#endif

// --- Archives made by real tools -------------------------------------------------------

// One line per file or directory, in the fixtures' manifest form with the mode as this
// system shows it: on Linux the octal bits, on Windows "-" (no such bits there).
std::string Manifest(const fs::path& dir) {
  Strings lines;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).generic_string();
#if !defined(_WIN32)
    char mode[16];
    std::snprintf(mode, sizeof(mode), "%o", ModeOf(entry.path()));
#else
    const char* mode = "-";
#endif
    char line[2048];
    if (entry.is_directory()) {
      std::snprintf(line, sizeof(line), "d %s %s %lld", name.c_str(), mode,
                    static_cast<long long>(UnixSeconds(entry.path())));
    } else {
      const std::vector<uint8_t> data = testing::ReadFile(entry.path().string());
      const uLong crc = crc32(0L, data.data(), static_cast<uInt>(data.size()));
      std::snprintf(line, sizeof(line), "f %s %zu %08lx %s %lld", name.c_str(), data.size(), crc,
                    mode, static_cast<long long>(UnixSeconds(entry.path())));
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// A fixture manifest, made under umask 000, as this process's tar would have made it:
// the bits less the umask on Linux, "-" on Windows.
std::string ExpectedManifest(const std::string& text) {
  std::istringstream lines(text);
  std::string expected;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Strings field;
    for (std::string word; fields >> word;)
      field.push_back(word);
    const size_t mode_field = field[0] == "d" ? 2 : 4;
#if !defined(_WIN32)
    char mode[16];
    std::snprintf(mode, sizeof(mode), "%o",
                  AsTarGivesIt(static_cast<unsigned>(std::stoul(field[mode_field], nullptr, 8))));
    field[mode_field] = mode;
#else
    field[mode_field] = "-";
#endif
    std::string joined;
    for (const std::string& word : field)
      joined += (joined.empty() ? "" : " ") + word;
    expected += joined + "\n";
  }
  return expected;
}

struct ToolArchive {
  const char* what;
  const char* archive;
  const char* manifest;
};

class ToolArchiveModesTest : public TarExtractModesTest,
                             public ::testing::WithParamInterface<ToolArchive> {};

TEST_P(ToolArchiveModesTest, ExtractsTheModesAndTimesGnuTarGivesAUserWhoIsNotRoot) {
  const std::string data_dir = std::string(GZFMT_TEST_DATA_DIR) + "/tar_modes/";
  EXPECT_EQ(ExtractFile(data_dir + GetParam().archive), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  // The tree holds directories without their owner's write permission, which the walk
  // has only to read; the fixture's cleanup opens them.
  EXPECT_EQ(Manifest(dest_),
            ExpectedManifest(Text(testing::ReadFile(data_dir + GetParam().manifest))));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ToolArchiveModesTest,
    ::testing::Values(ToolArchive{"gnu_tar", "gnu.tar.gz", "gnu.manifest"},
                      ToolArchive{"gnu_tar_posix", "posix.tar.gz", "posix.manifest"},
                      ToolArchive{"bsdtar", "bsdtar.tar.gz", "bsdtar.manifest"}),
    testing::CaseName{});

}  // namespace
}  // namespace gzfmt::plugin
