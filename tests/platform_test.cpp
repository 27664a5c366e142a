// The platform layer, checked against the Windows behaviour the plug-in relies on: DOS
// date-times with their range and two-second steps, local-time round trips, and output
// files that are buffered, truncated, timed and never opened on anything but a regular
// file.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::platform {
namespace {

constexpr FileTime kTick = kTicksPerSecond;

// A FILETIME for whole seconds since 1970 (no time zone involved).
constexpr FileTime AtUnixSeconds(int64_t seconds) {
  return static_cast<FileTime>(static_cast<int64_t>(kUnixEpochAsFileTime) +
                               seconds * static_cast<int64_t>(kTick));
}

constexpr uint32_t Dos(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second) {
  return ((year - 1980) << 9 | month << 5 | day) << 16 | hour << 11 | minute << 5 | second / 2;
}

struct DosCase {
  const char* what;
  int64_t unix_seconds;
  uint32_t packed;
};

class DosDateTimeTest : public ::testing::TestWithParam<DosCase> {};

TEST_P(DosDateTimeTest, ConvertsBothWays) {
  uint32_t packed = 0;
  ASSERT_TRUE(FileTimeToDosDateTime(AtUnixSeconds(GetParam().unix_seconds), &packed));
  EXPECT_EQ(packed, GetParam().packed);
  FileTime back = 0;
  ASSERT_TRUE(DosDateTimeToFileTime(packed, &back));
  // Odd seconds are rounded down to the two-second step.
  EXPECT_EQ(back, AtUnixSeconds(GetParam().unix_seconds - GetParam().unix_seconds % 2));
}

INSTANTIATE_TEST_SUITE_P(
    Dates, DosDateTimeTest,
    ::testing::Values(DosCase{"first_dos_instant", 315532800, Dos(1980, 1, 1, 0, 0, 0)},
                      DosCase{"last_dos_instant", 4354819198, Dos(2107, 12, 31, 23, 59, 58)},
                      DosCase{"last_second_rounds_down", 4354819199, Dos(2107, 12, 31, 23, 59, 58)},
                      DosCase{"leap_day", 951782400 + 3723, Dos(2000, 2, 29, 1, 2, 3)},
                      DosCase{"billennium", 1000000000, Dos(2001, 9, 9, 1, 46, 40)}),
    testing::CaseName{});

TEST(DosDateTime, RefusesTimesOutsideTheDosRange) {
  uint32_t packed = 0xDEADBEEF;
  EXPECT_FALSE(FileTimeToDosDateTime(AtUnixSeconds(315532799), &packed));
  EXPECT_FALSE(FileTimeToDosDateTime(AtUnixSeconds(4354819200), &packed));
  EXPECT_FALSE(FileTimeToDosDateTime(0, &packed));
}

TEST(DosDateTime, RefusesPackedValuesThatNameNoTime) {
  FileTime time = 0;
  EXPECT_FALSE(DosDateTimeToFileTime(Dos(2000, 0, 1, 0, 0, 0), &time)) << "month 0";
  EXPECT_FALSE(DosDateTimeToFileTime(Dos(2000, 13, 1, 0, 0, 0), &time)) << "month 13";
  EXPECT_FALSE(DosDateTimeToFileTime(Dos(2001, 2, 29, 0, 0, 0), &time)) << "29 Feb 2001";
  EXPECT_FALSE(DosDateTimeToFileTime(Dos(2000, 1, 0, 0, 0, 0), &time)) << "day 0";
  EXPECT_FALSE(DosDateTimeToFileTime(Dos(2000, 1, 1, 24, 0, 0), &time)) << "hour 24";
  EXPECT_FALSE(DosDateTimeToFileTime(Dos(2000, 1, 1, 0, 60, 0), &time)) << "minute 60";
  EXPECT_FALSE(DosDateTimeToFileTime(Dos(2000, 1, 1, 0, 0, 60), &time)) << "second 60";
}

TEST(LocalFileTime, RoundTripsThroughLocalTime) {
  // Midday in January and July: no daylight-saving change is near either.
  for (const int64_t seconds : {int64_t{1705320000}, int64_t{1721044800}}) {
    FileTime local = 0;
    FileTime utc = 0;
    ASSERT_TRUE(FileTimeToLocalFileTime(AtUnixSeconds(seconds), &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(local, &utc));
    EXPECT_EQ(utc, AtUnixSeconds(seconds));
  }
}

#if !defined(_WIN32)
// The offset of a zone with daylight saving, in winter and in summer.
TEST(LocalFileTime, AddsTheOffsetInForceAtThatInstant) {
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved == nullptr ? "" : saved;
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  FileTime winter = 0;
  FileTime summer = 0;
  const bool converted = FileTimeToLocalFileTime(AtUnixSeconds(1705320000), &winter) &&
                         FileTimeToLocalFileTime(AtUnixSeconds(1721044800), &summer);
  if (saved == nullptr)
    unsetenv("TZ");
  else
    setenv("TZ", saved_tz.c_str(), 1);
  tzset();
  ASSERT_TRUE(converted);
  EXPECT_EQ(winter, AtUnixSeconds(1705320000 + 3600));
  EXPECT_EQ(summer, AtUnixSeconds(1721044800 + 7200));
}
#endif

class OutputFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(OutputFileTest, TruncatesAnExistingFile) {
  const std::string path = dir_.File("out.bin");
  testing::WriteFile(path, std::vector<uint8_t>(1000, 'x'));
  OutputFile out;
  ASSERT_TRUE(out.Open(path.c_str()));
  EXPECT_EQ(out.Write("abc", 3), 3u);
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(testing::ReadFile(path), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(OutputFileTest, TakesBackslashesAsSeparators) {
  std::filesystem::create_directory(dir_.Path() / "sub");
  const std::string path = dir_.Path().string() + "\\sub\\f.txt";
  OutputFile out;
  ASSERT_TRUE(out.Open(path.c_str()));
  out.Write("z", 1);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(testing::ReadFile(dir_.File("sub/f.txt")), std::vector<uint8_t>{'z'});
}

TEST_F(OutputFileTest, ClosedFileShowsTheTimeSetBeforeTheLastWrites) {
  const std::string path = dir_.File("timed.bin");
  OutputFile out;
  ASSERT_TRUE(out.Open(path.c_str()));
  // Buffered bytes still waiting would change the time again when they are written at
  // close; setting the time flushes them first.
  const std::vector<uint8_t> data(3000, 0x5A);
  out.Write(data.data(), data.size());
  const FileTime when = AtUnixSeconds(1000000000);
  EXPECT_TRUE(out.SetLastWriteTime(when));
  ASSERT_TRUE(out.Close());

  ArchiveFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  FileTime shown = 0;
  ASSERT_TRUE(file.LastWriteTime(&shown));
  EXPECT_EQ(shown, when);
  EXPECT_EQ(testing::ReadFile(path), data);
}

TEST_F(OutputFileTest, RefusesADirectory) {
  OutputFile out;
  EXPECT_FALSE(out.Open(dir_.Path().string().c_str()));
}

TEST_F(OutputFileTest, NeverWritesToACharacterDevice) {
#if defined(_WIN32)
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  OutputFile out;
  const bool opened = out.Open(device);
  EXPECT_TRUE(!opened || out.IsCharacterDevice());
}

#if !defined(_WIN32)
TEST_F(OutputFileTest, RefusesAFifoWithoutWaitingForAReader) {
  const std::string path = dir_.File("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  OutputFile out;
  EXPECT_FALSE(out.Open(path.c_str()));
  EXPECT_TRUE(std::filesystem::is_fifo(path));
}
#endif

TEST_F(OutputFileTest, DirectoriesAndDeletion) {
  const std::string sub = dir_.File("made");
  EXPECT_TRUE(MakeDirectory(sub.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(sub));
  EXPECT_FALSE(MakeDirectory(sub.c_str())) << "an existing directory is a failure";

  const std::string file = dir_.File("gone.txt");
  testing::WriteFile(file, {1, 2, 3});
  EXPECT_TRUE(RemoveFile(file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(RemoveFile(file.c_str()));
}

}  // namespace
}  // namespace gzfmt::platform
