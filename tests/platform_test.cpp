// The platform layer, on both builds: the same cases pass against the Win32 calls (under
// wine) and against posix.cpp, which was written to behave like them.
#include "platform/platform.h"
#include "tests/support/system_names.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
// The standard headers may have asked for the same already.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#endif

namespace gzfmt::platform {
namespace {

namespace fs = std::filesystem;

// A DOS date-time from its fields; the seconds are halved as the format stores them.
constexpr uint32_t Dos(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                       unsigned second) {
  const unsigned date = (year - 1980) << 9 | month << 5 | day;
  const unsigned clock = hour << 11 | minute << 5 | second / 2;
  return date << 16 | clock;
}

constexpr FileTime FromUnix(int64_t seconds) {
  return kUnixEpochAsFileTime + static_cast<FileTime>(seconds) * kTicksPerSecond;
}

// Test names from the rows' descriptions.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name = info.param.what;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  }
  return name;
}

// A fresh, empty directory per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) const { return temp_.File(name); }

  gzfmt::testing::TempDir temp_;
  const fs::path dir_ = temp_.Path();
};

// The file tests that need no fixture of their own.
class PlatformFiles : public TempDir {};

// Makes a symbolic link at link to target; false where the system or the build cannot
// (the Windows build's standard library makes none, under wine or without the privilege).
bool MakeSymlink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error && fs::is_symlink(fs::symlink_status(link));
}

constexpr const char* kNoSymlinks = "symbolic links cannot be made here";

// A file's bytes as text; empty when it cannot be read.
std::string TextOf(const fs::path& path) {
  const std::vector<uint8_t> bytes = gzfmt::testing::ReadFile(path.string());
  return std::string(bytes.begin(), bytes.end());
}

// --- DOS date-times -------------------------------------------------------------------

struct DosCase {
  const char* what;
  uint32_t packed;
  int64_t unix_seconds;
};

class DosRoundTrip : public ::testing::TestWithParam<DosCase> {};

TEST_P(DosRoundTrip, ConvertsBothWays) {
  const DosCase& row = GetParam();
  FileTime time = 0;
  ASSERT_TRUE(DosDateTimeToFileTime(row.packed, &time));
  EXPECT_EQ(time, FromUnix(row.unix_seconds));
  uint32_t packed = 0;
  ASSERT_TRUE(FileTimeToDosDateTime(FromUnix(row.unix_seconds), &packed));
  EXPECT_EQ(packed, row.packed);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, DosRoundTrip,
    ::testing::Values(DosCase{"first", Dos(1980, 1, 1, 0, 0, 0), 315532800},
                      DosCase{"last", Dos(2107, 12, 31, 23, 59, 58), 4354819198},
                      DosCase{"leap_day", Dos(2000, 2, 29, 12, 34, 56), 951827696},
                      DosCase{"past_32_bit_time", Dos(2038, 1, 19, 3, 14, 8), 2147483648}),
    RowName<DosCase>);

TEST(Platform, DosTimeDropsOddSecondAndFraction) {
  uint32_t packed = 0;
  const FileTime time = FromUnix(951827697) + kTicksPerSecond / 2;  // 12:34:57.5
  ASSERT_TRUE(FileTimeToDosDateTime(time, &packed));
  EXPECT_EQ(packed, Dos(2000, 2, 29, 12, 34, 56));
}

struct OutsideCase {
  const char* what;
  int64_t unix_seconds;
};

class DosRefusesTime : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(DosRefusesTime, OutsideItsRange) {
  uint32_t packed = 0x12345678;
  EXPECT_FALSE(FileTimeToDosDateTime(FromUnix(GetParam().unix_seconds), &packed));
}

INSTANTIATE_TEST_SUITE_P(Platform, DosRefusesTime,
                         ::testing::Values(OutsideCase{"before_1980", 315532798},
                                           OutsideCase{"after_2107", 4354819200}),
                         RowName<OutsideCase>);

struct FieldsCase {
  const char* what;
  uint32_t packed;
};

class DosRefusesFields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(DosRefusesFields, ThatNameNoInstant) {
  FileTime time = 0;
  EXPECT_FALSE(DosDateTimeToFileTime(GetParam().packed, &time));
}

INSTANTIATE_TEST_SUITE_P(Platform, DosRefusesFields,
                         ::testing::Values(FieldsCase{"month_0", Dos(2001, 0, 1, 0, 0, 0)},
                                           FieldsCase{"month_13", Dos(2001, 13, 1, 0, 0, 0)},
                                           FieldsCase{"day_0", Dos(2001, 1, 0, 0, 0, 0)},
                                           FieldsCase{"april_31", Dos(2001, 4, 31, 0, 0, 0)},
                                           FieldsCase{"february_29_of_2100",
                                                      Dos(2100, 2, 29, 0, 0, 0)},
                                           FieldsCase{"hour_24", Dos(2001, 1, 1, 24, 0, 0)},
                                           FieldsCase{"minute_60", Dos(2001, 1, 1, 0, 60, 0)},
                                           FieldsCase{"second_60", Dos(2001, 1, 1, 0, 0, 60)}),
                         RowName<FieldsCase>);

// --- Local time -----------------------------------------------------------------------

// Whatever the zone, going to local time and back is exact. The instants (February, July,
// January) lie well away from daylight-saving changes.
TEST(Platform, LocalFileTimeRoundTrips) {
  for (const int64_t seconds : {951827696LL, 962452800LL, 2147483648LL}) {
    FileTime local = 0;
    FileTime utc = 0;
    ASSERT_TRUE(FileTimeToLocalFileTime(FromUnix(seconds), &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(local, &utc));
    EXPECT_EQ(utc, FromUnix(seconds)) << seconds;
  }
}

#if !defined(_WIN32)
// posix.cpp takes the offset in force at the instant; Windows would take today's, and its
// zone cannot be set from inside the process, so this case is the Linux build's alone.
TEST(Platform, LocalFileTimeAddsTheOffsetOfTheInstant) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  FileTime winter = 0;
  FileTime summer = 0;
  const bool converted = FileTimeToLocalFileTime(FromUnix(949406400), &winter) &&  // 2000-02-01
                         FileTimeToLocalFileTime(FromUnix(962452800), &summer);    // 2000-07-01
  if (saved != nullptr)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  ASSERT_TRUE(converted);
  EXPECT_EQ(winter, FromUnix(949406400 + 3600));
  EXPECT_EQ(summer, FromUnix(962452800 + 7200));
}
#endif

// --- The archive file -----------------------------------------------------------------

constexpr uint32_t kArchiveSize = 10000;

uint8_t PatternByte(uint32_t index) {
  return static_cast<uint8_t>(index * 7 + 3);
}

class ArchiveFileOnDisk : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    path_ = PathOf("archive.bin");
    std::vector<char> bytes(kArchiveSize);
    for (uint32_t i = 0; i < kArchiveSize; ++i)
      bytes[i] = static_cast<char>(PatternByte(i));
    std::ofstream(path_, std::ios::binary).write(bytes.data(), kArchiveSize);
  }

  // True when buffer holds the file's bytes from offset on.
  static bool Matches(const uint8_t* buffer, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (buffer[i] != PatternByte(offset + i))
        return false;
    }
    return true;
  }

  std::string path_;
};

TEST_F(ArchiveFileOnDisk, ReadsSeeksAndStopsAtTheEnd) {
  ArchiveFile file;
  ASSERT_TRUE(file.Open(path_.c_str()));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Seek(SeekOrigin::kEnd, 0), kArchiveSize);
  EXPECT_EQ(file.Seek(SeekOrigin::kStart, 0), 0u);

  std::vector<uint8_t> buffer(8192);
  ASSERT_EQ(file.Read(buffer.data(), 4096), 4096u);
  EXPECT_TRUE(Matches(buffer.data(), 0, 4096));
  EXPECT_EQ(file.Seek(SeekOrigin::kCurrent, -96), 4000u);
  ASSERT_EQ(file.Read(buffer.data(), 100), 100u);
  EXPECT_TRUE(Matches(buffer.data(), 4000, 100));

  EXPECT_EQ(file.Seek(SeekOrigin::kEnd, -10), kArchiveSize - 10);
  ASSERT_EQ(file.Read(buffer.data(), 8192), 10u);
  EXPECT_TRUE(Matches(buffer.data(), kArchiveSize - 10, 10));
  EXPECT_EQ(file.Read(buffer.data(), 8192), 0u);

  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Close());
}

struct SeekCase {
  const char* what;
  SeekOrigin origin;
  int64_t distance;
  uint64_t expected;  // from position 5000
};

class ArchiveSeek : public ArchiveFileOnDisk, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(ArchiveSeek, LandsWhereAsked) {
  const SeekCase& row = GetParam();
  ArchiveFile file;
  ASSERT_TRUE(file.Open(path_.c_str()));
  ASSERT_EQ(file.Seek(SeekOrigin::kStart, 5000), 5000u);
  EXPECT_EQ(file.Seek(row.origin, row.distance), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, ArchiveSeek,
    ::testing::Values(SeekCase{"start", SeekOrigin::kStart, 0, 0},
                      SeekCase{"start_at_end", SeekOrigin::kStart, kArchiveSize, kArchiveSize},
                      SeekCase{"start_past_end", SeekOrigin::kStart, 12000, 12000},
                      SeekCase{"current_back_to_start", SeekOrigin::kCurrent, -5000, 0},
                      SeekCase{"current_before_start", SeekOrigin::kCurrent, -5001, kSeekFailed},
                      SeekCase{"current_stays", SeekOrigin::kCurrent, 0, 5000},
                      SeekCase{"end", SeekOrigin::kEnd, 0, kArchiveSize},
                      SeekCase{"end_last_byte", SeekOrigin::kEnd, -1, kArchiveSize - 1},
                      SeekCase{"end_before_start", SeekOrigin::kEnd, -10001, kSeekFailed}),
    RowName<SeekCase>);

// Windows takes '\' as a separator. On Linux it is part of a name, so the same text
// names no file there.
TEST_F(ArchiveFileOnDisk, TakesBackslashesAsTheSystemDoes) {
  std::string path = path_;
  for (char& c : path) {
    if (c == '/')
      c = '\\';
  }
  ArchiveFile file;
  if (!testing::kWindowsNames) {
    EXPECT_FALSE(file.Open(path.c_str()));
    return;
  }
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_EQ(file.Seek(SeekOrigin::kEnd, 0), kArchiveSize);
}

TEST_F(ArchiveFileOnDisk, RefusesMissingFileAndDirectory) {
  ArchiveFile file;
  EXPECT_FALSE(file.Open(PathOf("missing.gz").c_str()));
  EXPECT_FALSE(file.Open(dir_.string().c_str()));
  EXPECT_FALSE(file.IsOpen());
  uint8_t byte = 0;
  EXPECT_EQ(file.Read(&byte, 1), 0u);
  EXPECT_EQ(file.Seek(SeekOrigin::kStart, 0), kSeekFailed);
  FileTime time = 0;
  EXPECT_FALSE(file.LastWriteTime(&time));
}

TEST_F(ArchiveFileOnDisk, MoveHandsTheOpenFileOver) {
  ArchiveFile first;
  ASSERT_TRUE(first.Open(path_.c_str()));
  ArchiveFile second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  ASSERT_TRUE(second.IsOpen());
  ArchiveFile third;
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());
  uint8_t byte = 0;
  ASSERT_EQ(third.Read(&byte, 1), 1u);
  EXPECT_EQ(byte, PatternByte(0));
}

// --- Output files ---------------------------------------------------------------------

struct TimeCase {
  const char* what;
  FileTime time;
};

class OutputTime : public TempDir, public ::testing::WithParamInterface<TimeCase> {};

// The bytes are still buffered when the time is set: unless it flushes first, the close
// writes them and the system moves the time to now.
TEST_P(OutputTime, IsSeenAfterClose) {
  const std::string path = PathOf("out.bin");
  OutputFile out;
  ASSERT_TRUE(out.Open(path.c_str()));
  const char text[] = "some bytes for the buffer";
  ASSERT_EQ(out.Write(text, sizeof(text)), sizeof(text));
  ASSERT_TRUE(out.SetLastWriteTime(GetParam().time));
  ASSERT_TRUE(out.Close());

  ArchiveFile written;
  ASSERT_TRUE(written.Open(path.c_str()));
  FileTime seen = 0;
  ASSERT_TRUE(written.LastWriteTime(&seen));
  EXPECT_EQ(seen, GetParam().time);
  EXPECT_EQ(written.Seek(SeekOrigin::kEnd, 0), sizeof(text));
}

INSTANTIATE_TEST_SUITE_P(Platform, OutputTime,
                         ::testing::Values(TimeCase{"dos_first", FromUnix(315532800)},
                                           TimeCase{"with_fraction", FromUnix(951827696) + 1234567},
                                           TimeCase{"past_32_bit_time", FromUnix(2147483648)}),
                         RowName<TimeCase>);

TEST_F(PlatformFiles, OutputTruncatesAndIsNoDevice) {
  const std::string path = PathOf("out.bin");
  for (const char* text : {"a longer first text", "short"}) {
    OutputFile out;
    ASSERT_TRUE(out.Open(path.c_str()));
    EXPECT_FALSE(out.IsCharacterDevice());
    ASSERT_EQ(out.Write(text, std::strlen(text)), std::strlen(text));
    EXPECT_TRUE(out.Flush());
    EXPECT_TRUE(out.Close());
    EXPECT_FALSE(out.Close());
  }
  EXPECT_EQ(fs::file_size(path), std::strlen("short"));
}

// An existing file is replaced by a new one rather than opened in place, so the other
// names of the old one (a hard link to a file outside the destination) keep its bytes.
TEST_F(PlatformFiles, OutputReplacesAFileAndLeavesItsOtherNames) {
  const fs::path other = dir_ / "other.txt";
  const fs::path path = dir_ / "out.txt";
  std::ofstream(other, std::ios::binary) << "the other name's bytes";
  std::error_code error;
  fs::create_hard_link(other, path, error);
  if (error)
    GTEST_SKIP() << "hard links cannot be made here";
  OutputFile out;
  ASSERT_TRUE(out.Open(path.string().c_str()));
  ASSERT_EQ(out.Write("new", 3), 3u);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(TextOf(path), "new");
  EXPECT_EQ(TextOf(other), "the other name's bytes");
  EXPECT_EQ(fs::hard_link_count(other), 1u);
}

// Writes in pieces that do not divide the stream's buffer, past several buffer fills,
// from an output that was moved after the open: every byte lands, in order.
TEST_F(PlatformFiles, OutputKeepsEveryByteAcrossItsBufferAndAMove) {
  const std::string path = PathOf("big.bin");
  std::vector<uint8_t> bytes(3 * OutputFile::kBufferSize + 12345);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 13 % 251);
  OutputFile first;
  ASSERT_TRUE(first.Open(path.c_str()));
  ASSERT_EQ(first.Write(bytes.data(), 1000), 1000u);
  OutputFile out(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  for (size_t at = 1000; at < bytes.size(); at += 7777) {
    const size_t count = std::min<size_t>(7777, bytes.size() - at);
    ASSERT_EQ(out.Write(bytes.data() + at, count), count);
  }
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(testing::ReadFile(path), bytes);
}

// Holes between and after the written parts read as zeros, wherever the write position
// was moved: inside the stream's buffer, past it, and past the last byte written.
TEST_F(PlatformFiles, OutputSkipsHolesThatReadAsZeros) {
  const std::string path = PathOf("sparse.bin");
  const uint64_t size = 3 * OutputFile::kBufferSize + 5000;
  std::vector<uint8_t> expected(size, 0);
  const std::pair<uint64_t, size_t> parts[] = {
      {0, 10}, {100, 5}, {OutputFile::kBufferSize * 2, 700}};
  OutputFile out;
  ASSERT_TRUE(out.Open(path.c_str()));
  out.MarkSparse();
  for (const auto& [offset, count] : parts) {
    const std::vector<uint8_t> piece(count, static_cast<uint8_t>(offset % 250 + 1));
    ASSERT_TRUE(out.SkipTo(offset));
    ASSERT_EQ(out.Write(piece.data(), piece.size()), count);
    std::copy(piece.begin(), piece.end(), expected.begin() + static_cast<ptrdiff_t>(offset));
  }
  ASSERT_TRUE(out.SetSize(size));
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(testing::ReadFile(path), expected);
}

// Every output that is not a disk file is refused at the open, the null device too.
TEST(Platform, OutputToNullDevice) {
  OutputFile out;
#if defined(_WIN32)
  EXPECT_FALSE(out.Open("NUL"));
#else
  EXPECT_FALSE(out.Open("/dev/null"));
#endif
  EXPECT_FALSE(out.IsOpen());
}

// On Windows "sub\f.txt" is f.txt in sub; on Linux it is one name beside sub, which stays
// empty.
TEST_F(PlatformFiles, OutputTakesBackslashesAsTheSystemDoesAndRefusesADirectory) {
  fs::create_directory(dir_ / "sub");
  OutputFile out;
  EXPECT_FALSE(out.Open(PathOf("sub").c_str()));
  const std::string path = PathOf("sub\\f.txt");
  ASSERT_TRUE(out.Open(path.c_str()));
  ASSERT_EQ(out.Write("z", 1), 1u);
  ASSERT_TRUE(out.Close());
  if (testing::kWindowsNames) {
    EXPECT_EQ(fs::file_size(dir_ / "sub" / "f.txt"), 1u);
  } else {
    EXPECT_EQ(fs::file_size(dir_ / "sub\\f.txt"), 1u);
    EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
  }
}

#if !defined(_WIN32)
// A FIFO without a reader would block an open for writing until one comes.
TEST_F(PlatformFiles, OutputRefusesAFifoWithoutWaiting) {
  const std::string path = PathOf("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  OutputFile out;
  EXPECT_FALSE(out.Open(path.c_str()));
  EXPECT_TRUE(fs::is_fifo(path));
}
#endif

// The new file replaces the link; a write through it would have changed the target.
struct LinkedOutputCase {
  const char* what;
  bool target_exists;
};

class OutputOverSymlink : public TempDir, public ::testing::WithParamInterface<LinkedOutputCase> {};

TEST_P(OutputOverSymlink, ReplacesTheLinkAndLeavesTheTarget) {
  const fs::path target = dir_ / "target.txt";
  const fs::path link = dir_ / "out.txt";
  if (GetParam().target_exists)
    std::ofstream(target, std::ios::binary) << "target's own bytes";
  if (!MakeSymlink(target, link))
    GTEST_SKIP() << kNoSymlinks;

  OutputFile out;
  ASSERT_TRUE(out.Open(link.string().c_str()));
  ASSERT_EQ(out.Write("new", 3), 3u);
  ASSERT_TRUE(out.Close());

  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
  EXPECT_EQ(TextOf(link), "new");
  if (GetParam().target_exists) {
    EXPECT_EQ(TextOf(target), "target's own bytes");
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  }
}

INSTANTIATE_TEST_SUITE_P(Platform, OutputOverSymlink,
                         ::testing::Values(LinkedOutputCase{"link_to_a_file", true},
                                           LinkedOutputCase{"dangling_link", false}),
                         RowName<LinkedOutputCase>);

// A file OpenNew made is an ordinary output: its bytes and the time set through it are
// what the closed file shows. Windows has no such create, so OpenNew makes nothing there.
TEST_F(PlatformFiles, OutputOpenedNewTakesItsBytesAndTime) {
  const std::string path = testing::RecordName(dir_.string() + "/sub/new.bin");
  fs::create_directory(dir_ / "sub");
  OutputFile out;
#if defined(_WIN32)
  EXPECT_FALSE(out.OpenNew(path.c_str()));
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "new.bin"));
#else
  ASSERT_TRUE(out.OpenNew(path.c_str()));
  EXPECT_FALSE(out.IsCharacterDevice());
  const char text[] = "bytes still in the buffer when the time is set";
  ASSERT_EQ(out.Write(text, sizeof(text)), sizeof(text));
  const FileTime time = FromUnix(951827696) + 1234567;
  ASSERT_TRUE(out.SetLastWriteTime(time));
  ASSERT_TRUE(out.Close());

  ArchiveFile written;
  ASSERT_TRUE(written.Open(path.c_str()));
  FileTime seen = 0;
  ASSERT_TRUE(written.LastWriteTime(&seen));
  EXPECT_EQ(seen, time);
  EXPECT_EQ(written.Seek(SeekOrigin::kEnd, 0), sizeof(text));
  // Made as Open makes a file: readable and writable as far as the umask lets it be.
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "sub" / "new.bin").string().c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
#endif
}

enum class Occupant { kFile, kDirectory, kLinkToFile, kDanglingLink, kLinkOnTheWay, kFifo };

struct OccupiedCase {
  const char* what;
  Occupant occupant;
};

class OutputOpenNew : public TempDir, public ::testing::WithParamInterface<OccupiedCase> {};

// Whatever is at the path, or a link among its directories, makes OpenNew refuse without
// touching anything, and with the system's error as it was, so that the caller's checks
// and Open see the path and the error exactly as without it.
TEST_P(OutputOpenNew, RefusesAnOccupiedPathOrALinkOnTheWay) {
  const fs::path target = dir_ / "target.txt";
  std::ofstream(target, std::ios::binary) << "target's own bytes";
  fs::create_directory(dir_ / "real");
  fs::path path = dir_ / "out.txt";
  switch (GetParam().occupant) {
    case Occupant::kFile:
      std::ofstream(path, std::ios::binary) << "existing bytes";
      break;
    case Occupant::kDirectory:
      fs::create_directory(path);
      break;
    case Occupant::kLinkToFile:
      if (!MakeSymlink(target, path))
        GTEST_SKIP() << kNoSymlinks;
      break;
    case Occupant::kDanglingLink:
      if (!MakeSymlink(dir_ / "missing.txt", path))
        GTEST_SKIP() << kNoSymlinks;
      break;
    case Occupant::kLinkOnTheWay:
      if (!MakeSymlink(dir_ / "real", dir_ / "link"))
        GTEST_SKIP() << kNoSymlinks;
      path = dir_ / "link" / "out.txt";
      break;
    case Occupant::kFifo:
#if !defined(_WIN32)
      ASSERT_EQ(::mkfifo(path.string().c_str(), 0600), 0);
#endif
      break;
  }
  const fs::file_status before = fs::symlink_status(path);

  errno = EDOM;
  OutputFile out;
  EXPECT_FALSE(out.OpenNew(path.string().c_str()));
  EXPECT_EQ(errno, EDOM);
  EXPECT_FALSE(out.IsOpen());

  EXPECT_EQ(fs::symlink_status(path).type(), before.type());
  EXPECT_EQ(TextOf(target), "target's own bytes");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "missing.txt")));
  EXPECT_FALSE(fs::exists(dir_ / "real" / "out.txt"));
  if (GetParam().occupant == Occupant::kFile) {
    EXPECT_EQ(TextOf(path), "existing bytes");
  }
}

const OccupiedCase kOccupied[] = {
    {"regular_file", Occupant::kFile},
    {"directory", Occupant::kDirectory},
    {"link_to_a_file", Occupant::kLinkToFile},
    {"dangling_link", Occupant::kDanglingLink},
    {"link_on_the_way", Occupant::kLinkOnTheWay},
#if !defined(_WIN32)
    {"fifo", Occupant::kFifo},
#endif
};

INSTANTIATE_TEST_SUITE_P(Platform, OutputOpenNew, ::testing::ValuesIn(kOccupied),
                         RowName<OccupiedCase>);

// --- Input files ----------------------------------------------------------------------

TEST_F(PlatformFiles, InputReadsAFileToItsEnd) {
  std::vector<uint8_t> bytes(20000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = PatternByte(static_cast<uint32_t>(i));
  const std::string path = PathOf("in.bin");
  gzfmt::testing::WriteFile(path, bytes);

  InputFile in;
  ASSERT_TRUE(in.Open(path.c_str()));
  EXPECT_FALSE(in.IsCharacterDevice());
  std::vector<uint8_t> read;
  uint8_t piece[8192];
  for (size_t got; (got = in.Read(piece, sizeof(piece))) != 0;)
    read.insert(read.end(), piece, piece + got);
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(in.Read(piece, sizeof(piece)), 0u);
  EXPECT_TRUE(in.Close());
  EXPECT_FALSE(in.IsOpen());
  EXPECT_FALSE(in.Close());
}

enum class Unreadable { kMissing, kDirectory, kFifo, kLinkToFile };

struct UnreadableCase {
  const char* what;
  Unreadable kind;
};

class InputRefuses : public TempDir, public ::testing::WithParamInterface<UnreadableCase> {};

// A FIFO without a writer would block an open for reading until one comes.
TEST_P(InputRefuses, WhatIsNoRegularFile) {
  const std::string path = PathOf("thing");
  switch (GetParam().kind) {
    case Unreadable::kMissing:
      break;
    case Unreadable::kDirectory:
      fs::create_directory(path);
      break;
    case Unreadable::kFifo:
#if !defined(_WIN32)
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
      break;
    case Unreadable::kLinkToFile:
      // What a link leads to could be anywhere: the link is no file to read.
      std::ofstream(dir_ / "target.txt", std::ios::binary) << "target's own bytes";
      if (!MakeSymlink(dir_ / "target.txt", path))
        GTEST_SKIP() << kNoSymlinks;
      break;
  }
  InputFile in;
  EXPECT_FALSE(in.Open(path.c_str()));
  EXPECT_FALSE(in.IsOpen());
  uint8_t byte = 0;
  EXPECT_EQ(in.Read(&byte, 1), 0u);
}

const UnreadableCase kUnreadable[] = {
    {"missing", Unreadable::kMissing},
    {"directory", Unreadable::kDirectory},
    {"link_to_a_file", Unreadable::kLinkToFile},
#if !defined(_WIN32)
    {"fifo", Unreadable::kFifo},
#endif
};

INSTANTIATE_TEST_SUITE_P(Platform, InputRefuses, ::testing::ValuesIn(kUnreadable),
                         RowName<UnreadableCase>);

// As for outputs: the null device is refused.
TEST(Platform, InputFromNullDevice) {
  InputFile in;
#if defined(_WIN32)
  EXPECT_FALSE(in.Open("NUL"));
#else
  EXPECT_FALSE(in.Open("/dev/null"));
#endif
  EXPECT_FALSE(in.IsOpen());
}

// --- File identity --------------------------------------------------------------------

// A small tree: two files, a hard link to the first, a directory, and (where links can be
// made) a symbolic link to the first file.
class IdentityTree : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    std::ofstream(dir_ / "a.bin", std::ios::binary) << "same bytes";
    std::ofstream(dir_ / "b.bin", std::ios::binary) << "same bytes";
    fs::create_directory(dir_ / "sub");
    std::error_code error;
    fs::create_hard_link(dir_ / "a.bin", dir_ / "hard.bin", error);
    has_hard_link_ = !error;
    has_symlink_ = MakeSymlink(dir_ / "a.bin", dir_ / "soft.bin");
  }

  FileIdentity IdentityOf(const char* name) const {
    FileIdentity identity;
    EXPECT_TRUE(IdentifyPath(PathOf(name).c_str(), &identity)) << name;
    return identity;
  }

  bool has_hard_link_ = false;
  bool has_symlink_ = false;
};

struct IdentityCase {
  const char* what;
  const char* first;
  const char* second;
  bool same;
};

class PathIdentity : public IdentityTree, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(PathIdentity, TellsFilesApart) {
  const IdentityCase& row = GetParam();
  const std::string names = std::string(row.first) + row.second;
  if (!has_hard_link_ && names.find("hard") != std::string::npos)
    GTEST_SKIP() << "hard links cannot be made here";
  if (!has_symlink_ && names.find("soft") != std::string::npos)
    GTEST_SKIP() << kNoSymlinks;
  const FileIdentity first = IdentityOf(row.first);
  const FileIdentity second = IdentityOf(row.second);
  EXPECT_EQ(first == second, row.same);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, PathIdentity,
    ::testing::Values(IdentityCase{"two_spellings", "a.bin",
                                   testing::kWindowsNames ? "sub\\..\\.//a.bin" : "sub/.././/a.bin",
                                   true},
                      IdentityCase{"hard_link", "hard.bin", "a.bin", true},
                      IdentityCase{"two_files_with_equal_bytes", "a.bin", "b.bin", false},
                      IdentityCase{"file_and_directory", "a.bin", "sub", false},
                      IdentityCase{"symbolic_link_taken_as_itself", "soft.bin", "a.bin", false}),
    RowName<IdentityCase>);

TEST_F(IdentityTree, OpenArchiveIsTheFileAtItsPath) {
  ArchiveFile archive;
  FileIdentity identity;
  EXPECT_FALSE(archive.Identity(&identity));
  ASSERT_TRUE(archive.Open(PathOf("a.bin").c_str()));
  ASSERT_TRUE(archive.Identity(&identity));
  EXPECT_EQ(identity, IdentityOf("a.bin"));
  EXPECT_FALSE(identity == IdentityOf("b.bin"));
  if (has_hard_link_) {
    EXPECT_EQ(identity, IdentityOf("hard.bin"));
  }
}

TEST_F(IdentityTree, MissingPathHasNone) {
  FileIdentity identity;
  EXPECT_FALSE(IdentifyPath(PathOf("missing.bin").c_str(), &identity));
}

// --- Current directory and full paths -----------------------------------------------

constexpr size_t kPathRoom = 4096;

// The current directory as text, or empty when it cannot be had.
std::string CurrentDir() {
  char buffer[kPathRoom];
  return GetCurrentDir(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

// The full path of path, or empty when FullPathName fails.
std::string FullPath(const std::string& path) {
  char buffer[kPathRoom];
  const size_t length = FullPathName(path.c_str(), buffer, sizeof(buffer));
  return length == 0 ? std::string() : std::string(buffer, length);
}

// Windows writes full paths with '\', posix.cpp with '/'; the rows compare either. On
// Linux a '\' is part of a name and stays.
std::string Slashed(std::string path) {
  for (char& c : path) {
    if (testing::IsSystemSeparator(c))
      c = '/';
  }
  return path;
}

// Makes dir the current directory for a test's lifetime, and puts the old one back.
class CurrentDirIs {
 public:
  explicit CurrentDirIs(const fs::path& dir) : previous_(CurrentDir()) {
    changed_ = !previous_.empty() && SetCurrentDir(dir.string().c_str());
  }
  ~CurrentDirIs() {
    if (changed_)
      SetCurrentDir(previous_.c_str());
  }
  CurrentDirIs(const CurrentDirIs&) = delete;
  CurrentDirIs& operator=(const CurrentDirIs&) = delete;

  bool changed() const { return changed_; }

 private:
  std::string previous_;
  bool changed_ = false;
};

TEST_F(PlatformFiles, CurrentDirectoryRoundTrips) {
  const std::string before = CurrentDir();
  ASSERT_FALSE(before.empty());
  {
    CurrentDirIs inside(dir_);
    ASSERT_TRUE(inside.changed());
    const std::string now = CurrentDir();
    EXPECT_TRUE(fs::equivalent(now, dir_)) << now;
    EXPECT_EQ(FullPath("."), now);
    // Relative names now start here.
    std::ofstream(dir_ / "here.txt") << "x";
    EXPECT_TRUE(fs::exists(fs::path(now) / "here.txt"));

    // It fits with its zero, and not a byte less.
    std::vector<char> exact(now.size() + 1);
    EXPECT_TRUE(GetCurrentDir(exact.data(), exact.size()));
    EXPECT_EQ(std::string(exact.data()), now);
    EXPECT_FALSE(GetCurrentDir(exact.data(), now.size()));

    EXPECT_FALSE(SetCurrentDir(PathOf("missing").c_str()));
    EXPECT_EQ(CurrentDir(), now);
  }
  EXPECT_EQ(CurrentDir(), before);
}

struct FullPathCase {
  const char* what;
  bool absolute;         // the input follows the current directory's own full path
  const char* input;     // relative to the current directory, or to be appended to it;
                         // "{here}" stands for the current directory's own name
  const char* expected;  // relative to the current directory, '/' between components
};

class FullPathNameOf : public TempDir, public ::testing::WithParamInterface<FullPathCase> {};

TEST_P(FullPathNameOf, ResolvesItAsText) {
  const FullPathCase& row = GetParam();
  CurrentDirIs inside(dir_);
  ASSERT_TRUE(inside.changed());
  const std::string current = CurrentDir();
  std::string input = row.absolute ? current + row.input : row.input;
  if (const size_t here = input.find("{here}"); here != std::string::npos)
    input.replace(here, 6, fs::path(current).filename().string());
  const std::string expected = Slashed(current) + (*row.expected == '\0' ? "" : "/") + row.expected;
  EXPECT_EQ(Slashed(FullPath(input)), expected) << input;
}

// "b" and "c" do not exist: nothing is asked of the file system.
INSTANTIATE_TEST_SUITE_P(
    Platform, FullPathNameOf,
    ::testing::Values(FullPathCase{"dot_and_parent", false, "a/./b/../c", "a/c"},
                      FullPathCase{"backslashes", false, "a\\b\\..\\..\\c",
                                   testing::kWindowsNames ? "c" : "a\\b\\..\\..\\c"},
                      FullPathCase{"doubled_separators", false, "a//b\\\\c",
                                   testing::kWindowsNames ? "a/b/c" : "a/b\\\\c"},
                      FullPathCase{"dot_alone", false, ".", ""},
                      FullPathCase{"absolute", true,
                                   testing::kWindowsNames ? "\\p\\.\\..\\q" : "/p\\.\\../q",
                                   testing::kWindowsNames ? "q" : "p\\.\\../q"},
                      FullPathCase{"absolute_through_the_parent", true, "/../x/../{here}", ""}),
    RowName<FullPathCase>);

// The result must fit with its zero: N + 1 bytes hold it, N do not.
TEST_F(PlatformFiles, FullPathNameNeedsRoomForTheZero) {
  CurrentDirIs inside(dir_);
  ASSERT_TRUE(inside.changed());
  const std::string full = FullPath("a/./b/../c");
  ASSERT_FALSE(full.empty());
  std::vector<char> buffer(full.size() + 1, 'x');
  EXPECT_EQ(FullPathName("a/./b/../c", buffer.data(), full.size() + 1), full.size());
  EXPECT_EQ(std::string(buffer.data()), full);
  EXPECT_EQ(FullPathName("a/./b/../c", buffer.data(), full.size()), 0u);
  EXPECT_EQ(FullPathName("a/./b/../c", buffer.data(), 0), 0u);
}

// --- What paths name -------------------------------------------------------------------

// d/f is a file in directory d; where links can be made, ld links to d, lf to d/f, and
// dl to nothing. PassesThroughLink leaves the system's error as its walk of lookups
// leaves it: set by the lookup that found nothing, untouched when all succeeded (Linux;
// the host reports the reason of a refused output from it).
struct PathCase {
  const char* what;
  const char* path;  // relative to the tree
  PathKind kind;
  EntryKind entry;
  bool is_link;
  bool passes_through_link;
  bool needs_links;
  int error_left = 0;  // errno after PassesThroughLink; 0: the one before it
};

class PathQueries : public TempDir, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathQueries, SeeTheTree) {
  const PathCase& row = GetParam();
  fs::create_directory(dir_ / "d");
  std::ofstream(dir_ / "d" / "f") << "x";
  if (!testing::kWindowsNames)
    std::ofstream(dir_ / "d\\g") << "x";
  const bool links = MakeSymlink("d", dir_ / "ld") && MakeSymlink("d/f", dir_ / "lf") &&
                     MakeSymlink("none", dir_ / "dl");
  if (row.needs_links && !links)
    GTEST_SKIP() << kNoSymlinks;
  CurrentDirIs inside(dir_);
  ASSERT_TRUE(inside.changed());
  EXPECT_EQ(KindOfPath(row.path), row.kind);
  EXPECT_EQ(KindOfEntry(row.path), row.entry);
  EXPECT_EQ(IsSymbolicLink(row.path), row.is_link);
  errno = EINTR;
  EXPECT_EQ(PassesThroughLink(row.path), row.passes_through_link);
#if !defined(_WIN32)
  EXPECT_EQ(errno, row.error_left != 0 ? row.error_left : EINTR);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Platform, PathQueries,
    ::testing::Values(
        PathCase{"missing", "none", PathKind::kNothing, EntryKind::kNothing, false, false, false,
                 ENOENT},
        PathCase{"file", "d/f", PathKind::kFile, EntryKind::kOther, false, false, false},
        // On Linux "d\f" is no file in d but one name, and "d\g" is the file made beside d.
        testing::kWindowsNames ? PathCase{"file_with_backslash", "d\\f", PathKind::kFile,
                                          EntryKind::kOther, false, false, false}
                               : PathCase{"file_with_backslash", "d\\f", PathKind::kNothing,
                                          EntryKind::kNothing, false, false, false, ENOENT},
        testing::kWindowsNames ? PathCase{"backslash_in_a_name", "d\\g", PathKind::kNothing,
                                          EntryKind::kNothing, false, false, false, ENOENT}
                               : PathCase{"backslash_in_a_name", "d\\g", PathKind::kFile,
                                          EntryKind::kOther, false, false, false},
        PathCase{"directory", "d", PathKind::kDirectory, EntryKind::kDirectory, false, false,
                 false},
        PathCase{"doubled_and_dot_components", ".//d/./f", PathKind::kFile, EntryKind::kOther,
                 false, false, false},
        PathCase{"file_with_trailing_separator", "d/f/", PathKind::kNothing, EntryKind::kNothing,
                 false, false, false},
        PathCase{"below_a_file", "d/f/g", PathKind::kNothing, EntryKind::kNothing, false, false,
                 false, ENOTDIR},
        PathCase{"below_a_missing_component", "none/ld", PathKind::kNothing, EntryKind::kNothing,
                 false, false, false, ENOENT},
        PathCase{"link_to_directory", "ld", PathKind::kDirectory, EntryKind::kLink, true, true,
                 true},
        PathCase{"link_with_trailing_separator", "ld/", PathKind::kDirectory, EntryKind::kDirectory,
                 false, true, true},
        PathCase{"file_through_link", "ld/f", PathKind::kFile, EntryKind::kOther, false, true,
                 true},
        testing::kWindowsNames
            ? PathCase{"file_through_link_with_backslash", "ld\\f", PathKind::kFile,
                       EntryKind::kOther, false, true, true}
            : PathCase{"file_through_link_with_backslash", "ld\\f", PathKind::kNothing,
                       EntryKind::kNothing, false, false, true, ENOENT},
        PathCase{"link_to_file", "lf", PathKind::kFile, EntryKind::kLink, true, true, true},
        PathCase{"link_as_last_component", "d/../lf", PathKind::kFile, EntryKind::kLink, true, true,
                 true},
        PathCase{"dangling_link", "dl", PathKind::kNothing, EntryKind::kLink, true, true, true}),
    RowName<PathCase>);

TEST_F(PlatformFiles, FindsTheLastWriteTimeThatWasSet) {
  const std::string path = PathOf("timed.txt");
  const FileTime when = FromUnix(1234567890) + 1230000;
  OutputFile out;
  ASSERT_TRUE(out.Open(path.c_str()));
  ASSERT_TRUE(out.SetLastWriteTime(when));
  ASSERT_TRUE(out.Close());
  FileTime found = 0;
  ASSERT_TRUE(FindLastWriteTime(path.c_str(), &found));
  EXPECT_EQ(found, when);
  EXPECT_FALSE(FindLastWriteTime(PathOf("missing.txt").c_str(), &found));
}

// --- Directory stamps -----------------------------------------------------------------

TEST_F(PlatformFiles, StampsADirectoryWithItsTimeAndOnLinuxItsBits) {
  fs::create_directories(dir_ / "a" / "b");
  const gzfmt::testing::ScopedCurrentDirectory inside(dir_);
  DirectoryStamp stamp;
  stamp.last_write = FromUnix(1000000000);
  stamp.bits = 07751;
  stamp.sets_bits = true;
  ASSERT_TRUE(StampDirectory("a/b", stamp));
  stamp.last_write = FromUnix(1100000000);
  stamp.sets_bits = false;
  ASSERT_TRUE(StampDirectory("./a/", stamp));
  FileTime seen = 0;
  ASSERT_TRUE(FindLastWriteTime("a/b", &seen));
  EXPECT_EQ(seen, FromUnix(1000000000));
  ASSERT_TRUE(FindLastWriteTime("a", &seen));
  EXPECT_EQ(seen, FromUnix(1100000000));
#if !defined(_WIN32)
  struct stat info {};
  ASSERT_EQ(::stat("a/b", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751u) << "only the rwx bits are set";
  ASSERT_EQ(::stat("a", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0777u & ~CreationMask()) << "bits left as they were";
  // A directory its owner may not read is stamped all the same.
  fs::create_directory("locked");
  ::chmod("locked", 0300);
  stamp.bits = 0100;
  stamp.sets_bits = true;
  EXPECT_TRUE(StampDirectory("locked", stamp));
  ASSERT_EQ(::stat("locked", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0100u);
  ::chmod("locked", 0700);
#endif
  // Neither a file nor a missing path nor the current directory is stamped.
  std::ofstream("file") << "f";
  EXPECT_FALSE(StampDirectory("file", stamp));
  EXPECT_FALSE(StampDirectory("missing", stamp));
  EXPECT_FALSE(StampDirectory("a/missing", stamp));
}

TEST_F(PlatformFiles, AStampFollowsNoLinkOnTheWayOrAtThePath) {
  fs::create_directories(dir_ / "outside" / "inner");
  fs::create_directory(dir_ / "dest");
  if (!MakeSymlink(dir_ / "outside", dir_ / "dest" / "link"))
    GTEST_SKIP() << kNoSymlinks;
  FileTime outside_time = 0;
  FileTime inner_time = 0;
  ASSERT_TRUE(FindLastWriteTime((dir_ / "outside").string().c_str(), &outside_time));
  ASSERT_TRUE(FindLastWriteTime((dir_ / "outside" / "inner").string().c_str(), &inner_time));
  const gzfmt::testing::ScopedCurrentDirectory inside(dir_ / "dest");
  DirectoryStamp stamp;
  stamp.last_write = FromUnix(1000000000);
  stamp.bits = 0777;
  stamp.sets_bits = true;
  EXPECT_FALSE(StampDirectory("link", stamp));
  EXPECT_FALSE(StampDirectory("link/inner", stamp));
  FileTime seen = 0;
  ASSERT_TRUE(FindLastWriteTime((dir_ / "outside").string().c_str(), &seen));
  EXPECT_EQ(seen, outside_time);
  ASSERT_TRUE(FindLastWriteTime((dir_ / "outside" / "inner").string().c_str(), &seen));
  EXPECT_EQ(seen, inner_time);
#if !defined(_WIN32)
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "outside" / "inner").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0777u & ~CreationMask());
#endif
}

#if !defined(_WIN32)
TEST_F(PlatformFiles, CreationMaskIsTheUmaskAndStaysIt) {
  const mode_t before = ::umask(027);
  EXPECT_EQ(CreationMask(), 027u);
  EXPECT_EQ(CreationMask(), 027u);
  EXPECT_EQ(::umask(before), 027u) << "reading it left it as it was";
}

TEST_F(PlatformFiles, PermissionsAreSetOnTheOpenOutputAndReadFromOpenFiles) {
  const std::string path = PathOf("bits");
  OutputFile out;
  ASSERT_TRUE(out.Open(path.c_str()));
  ASSERT_TRUE(out.SetPermissions(04444));
  // Writing goes on through the open file.
  ASSERT_EQ(out.Write("abc", 3), 3u);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(TextOf(path), "abc");
  InputFile in;
  ASSERT_TRUE(in.Open(path.c_str()));
  PermissionBits bits = 0;
  ASSERT_TRUE(in.Permissions(&bits));
  EXPECT_EQ(bits, 0444u);
  ArchiveFile archive;
  ASSERT_TRUE(archive.Open(path.c_str()));
  ASSERT_TRUE(archive.Permissions(&bits));
  EXPECT_EQ(bits, 0444u);
}
#endif

// --- Directory trees ------------------------------------------------------------------

// Writes a file with the given bytes and last-write time through the layer itself.
void WriteTimed(const fs::path& path, const std::vector<uint8_t>& bytes, FileTime time) {
  OutputFile out;
  ASSERT_TRUE(out.Open(path.string().c_str())) << path;
  ASSERT_EQ(out.Write(bytes.data(), bytes.size()), bytes.size());
  ASSERT_TRUE(out.SetLastWriteTime(time));
  ASSERT_TRUE(out.Close());
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = PatternByte(static_cast<uint32_t>(i));
  return bytes;
}

// Every entry below root, relative, with '/' and a trailing '/' for directories; sorted.
std::vector<std::string> Listing(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = Slashed(fs::relative(entry.path(), root).string());
    if (entry.is_directory())
      name += '/';
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The observer of a tree copy: counts what the copy pays for, stops it at a budget of
// entries or bytes when one is set, and keeps the file a test names (as the plug-in keeps
// the archive), noting the path of each file it kept.
class CopyLog final : public TreeCopyObserver {
 public:
  bool TakeEntry() noexcept override {
    if (entries == entry_budget)
      return false;
    ++entries;
    return true;
  }
  bool TakeBytes(uint64_t count) noexcept override {
    if (count > byte_budget - bytes)
      return false;
    bytes += count;
    return true;
  }
  bool MayReplace(const FileIdentity& identity, const char* path) noexcept override {
    if (keep_known && identity == keep) {
      kept.push_back(Slashed(path));
      return false;
    }
    return true;
  }

  uint64_t entry_budget = UINT64_MAX;
  uint64_t byte_budget = UINT64_MAX;
  FileIdentity keep;
  bool keep_known = false;

  uint64_t entries = 0;
  uint64_t bytes = 0;
  std::vector<std::string> kept;  // with '/' for '\'
};

// src holds files around the 8 KiB copy piece, an empty file and an empty directory, in
// three levels, each file with a time of its own.
class TreeCopy : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    source_ = dir_ / "src";
    fs::create_directories(source_ / "sub" / "deep");
    fs::create_directory(source_ / "hollow");
    FileTime time = FromUnix(1000000000) + 1234567;
    for (const auto& [name, size] : kFiles) {
      WriteTimed(source_ / name, Pattern(size), time);
      time += 86400 * kTicksPerSecond;
    }
  }

  TreeCopyResult Copy(const fs::path& destination) {
    return CopyDirectoryTree(source_.string().c_str(), destination.string().c_str(), log_);
  }

  // Whether every file of the source has its bytes and time at the same place below copy.
  void ExpectFilesCopiedTo(const fs::path& copy) const {
    for (const auto& [name, size] : kFiles) {
      EXPECT_EQ(gzfmt::testing::ReadFile((copy / name).string()), Pattern(size)) << name;
      FileTime original = 0;
      FileTime copied = 0;
      ASSERT_TRUE(FindLastWriteTime((source_ / name).string().c_str(), &original));
      // No trailing separator: a directory search does not take one.
      const fs::path copied_directory = name[0] != '\0' ? copy / name : copy;
      ASSERT_TRUE(FindLastWriteTime(copied_directory.string().c_str(), &copied)) << name;
      EXPECT_EQ(copied, original) << name;
    }
  }

  static constexpr std::pair<const char*, size_t> kFiles[] = {
      {"a.txt", 5},           {"empty.bin", 0},       {"sub/exact.bin", 8192},
      {"sub/over.bin", 8193}, {"sub/big.bin", 20000}, {"sub/deep/leaf.txt", 8191}};

  fs::path source_;
  CopyLog log_;
};

// What the tree of TreeCopy holds: its file bytes, and its entries (six files, sub,
// sub/deep and hollow).
constexpr uint64_t kTreeBytes = 5 + 0 + 8192 + 8193 + 20000 + 8191;
constexpr uint64_t kTreeEntries = 9;

TEST_F(TreeCopy, NewDestinationBecomesTheCopyAndEveryEntryAndByteIsPaidFor) {
  const fs::path copy = dir_ / "copy";
  ASSERT_EQ(Copy(copy), TreeCopyResult::kCopied);
  EXPECT_EQ(Listing(copy), Listing(source_));
  ExpectFilesCopiedTo(copy);
  EXPECT_EQ(log_.entries, kTreeEntries);
  EXPECT_EQ(log_.bytes, kTreeBytes);
}

TEST_F(TreeCopy, MissingParentsOfTheDestinationAreMade) {
  const fs::path copy = dir_ / "new" / "deeper";
  ASSERT_EQ(Copy(copy), TreeCopyResult::kCopied);
  EXPECT_EQ(Listing(copy), Listing(source_));
  ExpectFilesCopiedTo(copy);
}

// Each directory of the copy takes its source directory's time, set once everything in it
// is written; on Linux files and directories take their source's bits less the umask.
TEST_F(TreeCopy, DirectoriesKeepTheirTimesAndEverythingItsBitsLessTheUmask) {
  const std::pair<const char*, int64_t> directories[] = {
      {"sub/deep", 1100000000}, {"sub", 1200000000}, {"hollow", 1300000000}, {"", 1400000000}};
#if !defined(_WIN32)
  ::chmod((source_ / "a.txt").c_str(), 04750);
  ::chmod((source_ / "sub" / "deep").c_str(), 0500);
  ::chmod((source_ / "hollow").c_str(), 01777);
#endif
  {
    // Stamps take paths relative to the current directory.
    const gzfmt::testing::ScopedCurrentDirectory beside_source(dir_);
    for (const auto& [name, seconds] : directories) {
      DirectoryStamp stamp;
      stamp.last_write = FromUnix(seconds);
      const std::string path = name[0] != '\0' ? "src/" + std::string(name) : "src";
      ASSERT_TRUE(StampDirectory(path.c_str(), stamp)) << name;
    }
  }
  const fs::path copy = dir_ / "copy";
  ASSERT_EQ(Copy(copy), TreeCopyResult::kCopied);
  ExpectFilesCopiedTo(copy);
  for (const auto& [name, seconds] : directories) {
    FileTime copied = 0;
    // No trailing separator: a directory search does not take one.
    const fs::path copied_directory = name[0] != '\0' ? copy / name : copy;
    ASSERT_TRUE(FindLastWriteTime(copied_directory.string().c_str(), &copied)) << name;
    EXPECT_EQ(copied, FromUnix(seconds)) << name;
  }
#if !defined(_WIN32)
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const auto mode_of = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(copy / "a.txt"), 0750u & ~mask);
  EXPECT_EQ(mode_of(copy / "sub" / "deep"), 0500u & ~mask);
  EXPECT_EQ(mode_of(copy / "hollow"), 0777u & ~mask);
  EXPECT_EQ(mode_of(copy / "sub" / "deep" / "leaf.txt"), 0666u & ~mask);
#endif
}

// The shell's rule: into a directory that exists, the copy goes below it under the
// source's name, beside what is there.
TEST_F(TreeCopy, ExistingDirectoryReceivesTheCopyUnderTheSourcesName) {
  const fs::path into = dir_ / "into";
  fs::create_directory(into);
  std::ofstream(into / "old.txt") << "kept";
  ASSERT_EQ(Copy(into), TreeCopyResult::kCopied);
  EXPECT_EQ(TextOf(into / "old.txt"), "kept");
  EXPECT_EQ(Listing(into / "src"), Listing(source_));
  ExpectFilesCopiedTo(into / "src");
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(into))
    top.push_back(entry.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"old.txt", "src"}));
}

// Files already in the copy's place are replaced by new files: one that is a hard link to
// a file elsewhere leaves that file as it was. The observer is asked about each first.
TEST_F(TreeCopy, FilesInTheWayAreReplacedNotWrittenThrough) {
  const fs::path into = dir_ / "into";
  fs::create_directories(into / "src" / "sub");
  std::ofstream(dir_ / "elsewhere.txt") << "elsewhere";
  std::ofstream(into / "src" / "sub" / "big.bin") << "old";
  std::error_code error;
  fs::create_hard_link(dir_ / "elsewhere.txt", into / "src" / "a.txt", error);
  if (error)
    GTEST_SKIP() << "hard links cannot be made here";
  const std::string into_text = into.string();
  ASSERT_EQ(CopyDirectoryTree(source_.string().c_str(), into_text.c_str(), log_),
            TreeCopyResult::kCopied);
  EXPECT_EQ(TextOf(dir_ / "elsewhere.txt"), "elsewhere");
  ExpectFilesCopiedTo(into / "src");
  EXPECT_EQ(Listing(into / "src"), Listing(source_)) << "no temporary file is left";
}

// The file the observer keeps (the archive, for the plug-in) is left as it was and named
// as the caller named the destination; the rest of the tree is copied.
TEST_F(TreeCopy, AFileTheObserverKeepsIsLeftAndNamedAndTheRestCopied) {
  const fs::path into = dir_ / "into";
  fs::create_directories(into / "src" / "sub");
  std::ofstream(into / "src" / "sub" / "big.bin") << "the archive";
  ASSERT_TRUE(IdentifyPath((into / "src" / "sub" / "big.bin").string().c_str(), &log_.keep));
  log_.keep_known = true;
  const gzfmt::testing::ScopedCurrentDirectory in_test_directory(dir_);
  ASSERT_EQ(CopyDirectoryTree(source_.string().c_str(), "into", log_), TreeCopyResult::kCopied);
  EXPECT_EQ(log_.kept, std::vector<std::string>{"into/src/sub/big.bin"});
  EXPECT_EQ(TextOf(into / "src" / "sub" / "big.bin"), "the archive");
  EXPECT_EQ(TextOf(into / "src" / "sub" / "over.bin").size(), 8193u);
  EXPECT_EQ(TextOf(into / "src" / "sub" / "deep" / "leaf.txt").size(), 8191u);
}

// The observer stops the copy: at the entry it refuses, or at the piece it refuses, and
// then the file being written goes. Every file the copy leaves is whole.
TEST_F(TreeCopy, TheObserverStopsTheCopyAndNoFileIsLeftPartial) {
  for (const uint64_t byte_budget :
       {uint64_t{0}, uint64_t{8192}, uint64_t{20000}, kTreeBytes - 1}) {
    SCOPED_TRACE("a budget of " + std::to_string(byte_budget) + " bytes");
    const fs::path copy = dir_ / ("copy" + std::to_string(byte_budget));
    log_ = CopyLog();
    log_.byte_budget = byte_budget;
    ASSERT_EQ(Copy(copy), TreeCopyResult::kOverBudget);
    EXPECT_LE(log_.bytes, byte_budget);
    for (const auto& [name, size] : kFiles) {
      if (fs::exists(copy / name)) {
        EXPECT_EQ(gzfmt::testing::ReadFile((copy / name).string()), Pattern(size)) << name;
      }
    }
  }
  log_ = CopyLog();
  log_.entry_budget = 3;
  ASSERT_EQ(Copy(dir_ / "few"), TreeCopyResult::kOverBudget);
  EXPECT_EQ(log_.entries, 3u);
  EXPECT_LE(Listing(dir_ / "few").size(), 3u);
}

TEST_F(TreeCopy, SymbolicLinksInsideAreNeitherFollowedNorCopiedButPaidFor) {
  const std::vector<std::string> without_links = Listing(source_);
  if (!MakeSymlink("a.txt", source_ / "link_to_file") ||
      !MakeSymlink("sub", source_ / "link_to_directory") ||
      !MakeSymlink("none", source_ / "sub" / "dangling")) {
    GTEST_SKIP() << kNoSymlinks;
  }
  const fs::path copy = dir_ / "copy";
  ASSERT_EQ(Copy(copy), TreeCopyResult::kCopied);
  EXPECT_EQ(Listing(copy), without_links);
  ExpectFilesCopiedTo(copy);
  EXPECT_EQ(log_.entries, kTreeEntries + 3);
}

// A link at the destination itself is replaced by the copy; one where the copy writes a
// file is replaced by the file; one where the copy makes a directory is left, with that
// part of the copy, and the copy says so. Nothing reaches what the links point to.
TEST_F(TreeCopy, LinksWhereTheCopyWritesAreNeverWrittenThrough) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "a.txt") << "elsewhere";
  const fs::path into = dir_ / "into";
  fs::create_directories(into / "src");
  if (!MakeSymlink(elsewhere, dir_ / "door") || !MakeSymlink(elsewhere, into / "src" / "sub") ||
      !MakeSymlink(elsewhere / "a.txt", into / "src" / "a.txt")) {
    GTEST_SKIP() << kNoSymlinks;
  }
  ASSERT_EQ(Copy(dir_ / "door"), TreeCopyResult::kCopied);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir_ / "door")));
  ExpectFilesCopiedTo(dir_ / "door");

  ASSERT_EQ(Copy(into), TreeCopyResult::kIncomplete);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(into / "src" / "sub")));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(into / "src" / "a.txt")));
  EXPECT_EQ(TextOf(into / "src" / "a.txt"), TextOf(source_ / "a.txt"));
  EXPECT_TRUE(fs::is_directory(into / "src" / "hollow"));
  std::vector<std::string> untouched = {"a.txt"};
  EXPECT_EQ(Listing(elsewhere), untouched);
  EXPECT_EQ(TextOf(elsewhere / "a.txt"), "elsewhere");
}

struct RefusedCopyCase {
  const char* what;
  const char* destination;  // below the test's directory, which holds src
};

class TreeCopyRefuses : public TreeCopy, public ::testing::WithParamInterface<RefusedCopyCase> {};

TEST_P(TreeCopyRefuses, IntoItselfOrBelowAndCopiesNothing) {
  const std::vector<std::string> before = Listing(dir_);
  const std::string destination = dir_.string() + "/" + GetParam().destination;
  EXPECT_EQ(CopyDirectoryTree(source_.string().c_str(), destination.c_str(), log_),
            TreeCopyResult::kIntoItself);
  EXPECT_EQ(Listing(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(Platform, TreeCopyRefuses,
                         ::testing::Values(RefusedCopyCase{"itself", "src"},
                                           RefusedCopyCase{"below_itself", "src/sub/new"},
                                           RefusedCopyCase{"into_its_own_subdirectory", "src/sub"},
                                           RefusedCopyCase{"into_its_parent_which_holds_it", "."},
                                           RefusedCopyCase{"itself_spelled_otherwise",
                                                           testing::kWindowsNames
                                                               ? "src\\..\\.\\src\\sub\\x"
                                                               : "src/.././src/sub/x"}),
                         RowName<RefusedCopyCase>);

// Another name for a directory, which the text of the path does not show: on Windows its
// short (8.3) name, elsewhere a symbolic link beside it. Empty when there is none.
fs::path AnotherNameFor(const fs::path& directory) {
#if defined(_WIN32)
  char short_name[MAX_PATH];
  const DWORD length = ::GetShortPathNameA(directory.string().c_str(), short_name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH ||
      fs::path(short_name).filename() == directory.filename()) {
    return {};
  }
  return short_name;
#else
  const fs::path alias = directory.parent_path() / "alias";
  return MakeSymlink(directory, alias) ? alias : fs::path();
#endif
}

// Whether the copy would go into the source is asked of the file system too: spelt so that
// the text says otherwise, the copy is still refused.
TEST_F(TreeCopy, IntoItselfUnderAnotherNameIsRefusedAndCopiesNothing) {
  const fs::path long_named = dir_ / "a_directory_with_a_long_name";
  fs::rename(source_, long_named);
  source_ = long_named;
  const fs::path other_name = AnotherNameFor(source_);
  if (other_name.empty())
    GTEST_SKIP() << "no other name for a directory can be had here";
  const std::vector<std::string> before = Listing(source_);
  // (A link at the destination itself is not the source: the copy replaces it.)
  for (const fs::path& destination : {other_name / "sub", other_name / "sub" / "new"}) {
    SCOPED_TRACE(destination.string());
    EXPECT_EQ(Copy(destination), TreeCopyResult::kIntoItself);
    EXPECT_EQ(Listing(source_), before);
  }
}

#if !defined(_WIN32)
// As deep as it goes, the copy is made; deeper, it is left out and the copy is incomplete.
TEST_F(TreeCopy, ATreeDeeperThanTheCopyGoesIsCopiedAsFarAsItGoesAndIncomplete) {
  fs::path deep = source_;
  for (int level = 0; level < 130; ++level)
    deep /= "d";
  fs::create_directories(deep);
  std::ofstream(deep / "f") << "deep";
  const fs::path copy = dir_ / "copy";
  ASSERT_EQ(Copy(copy), TreeCopyResult::kIncomplete);
  fs::path copied = copy;
  for (int level = 0; level < 128; ++level)
    copied /= "d";
  EXPECT_TRUE(fs::is_directory(copied));
  EXPECT_FALSE(fs::exists(copied / "d"));
  ExpectFilesCopiedTo(copy);
}

// A write that fails (a file size limit stands in for a full disk): the file goes, the
// rest is copied, and the copy is incomplete.
TEST_F(TreeCopy, AFileThatCannotBeWrittenGoesAndTheCopyIsIncomplete) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 16384;
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  const TreeCopyResult result = Copy(dir_ / "copy");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(result, TreeCopyResult::kIncomplete);
  EXPECT_FALSE(fs::exists(dir_ / "copy" / "sub" / "big.bin"));
  EXPECT_EQ(TextOf(dir_ / "copy" / "sub" / "over.bin").size(), 8193u);
}
#endif

TEST_F(TreeCopy, MeasuresTheFilesBytesAndItsEntries) {
  TreeSize size;
  ASSERT_TRUE(MeasureTree(source_.string().c_str(), 0, UINT64_MAX, &size));
  EXPECT_EQ(size.bytes, kTreeBytes);
  EXPECT_EQ(size.entries, kTreeEntries);
  ASSERT_TRUE(MeasureTree(source_.string().c_str(), 512, UINT64_MAX, &size));
  EXPECT_EQ(size.Cost(512), kTreeBytes + 512 * kTreeEntries);
  ASSERT_TRUE(MeasureTree((source_ / "hollow").string().c_str(), 512, UINT64_MAX, &size));
  EXPECT_EQ(size.Cost(512), 0u);
  EXPECT_EQ(size.entries, 0u);
}

TEST_F(TreeCopy, MeasuringStopsOnceTheLimitIsPassed) {
  TreeSize size;
  ASSERT_TRUE(MeasureTree(source_.string().c_str(), 512, 1000, &size));
  EXPECT_GT(size.Cost(512), 1000u);
  // At most one entry past the limit: the largest file and its cost.
  EXPECT_LE(size.Cost(512), 1000u + 20000u + 512u);
  EXPECT_LT(size.entries, kTreeEntries);
  ASSERT_TRUE(MeasureTree(source_.string().c_str(), 512, kTreeBytes + 512 * kTreeEntries, &size));
  EXPECT_EQ(size.Cost(512), kTreeBytes + 512 * kTreeEntries)
      << "a sum at the limit has not passed it";
  // Entries alone pass a limit too: with no room, the walk ends at its first entry.
  ASSERT_TRUE(MeasureTree(source_.string().c_str(), 512, 0, &size));
  EXPECT_EQ(size.entries, 1u);
}

TEST_F(TreeCopy, MeasuringFollowsNoLink) {
  if (!MakeSymlink("sub", source_ / "link_to_directory") ||
      !MakeSymlink("sub/big.bin", source_ / "link_to_file")) {
    GTEST_SKIP() << kNoSymlinks;
  }
  TreeSize size;
  ASSERT_TRUE(MeasureTree(source_.string().c_str(), 0, UINT64_MAX, &size));
  EXPECT_EQ(size.bytes, kTreeBytes);
  EXPECT_EQ(size.entries, kTreeEntries + 2);
}

TEST_F(TreeCopy, MeasuringWhatIsNoDirectoryFails) {
  TreeSize size;
  EXPECT_FALSE(MeasureTree((source_ / "a.txt").string().c_str(), 0, UINT64_MAX, &size));
  EXPECT_FALSE(MeasureTree((source_ / "missing").string().c_str(), 0, UINT64_MAX, &size));
}

TEST(TreeSizeCost, AddsACostPerEntryAndSaturates) {
  EXPECT_EQ((TreeSize{.bytes = 100, .entries = 3}.Cost(512)), 1636u);
  EXPECT_EQ((TreeSize{.bytes = UINT64_MAX - 10, .entries = 1}.Cost(512)), UINT64_MAX);
  EXPECT_EQ((TreeSize{.bytes = 1, .entries = UINT64_MAX / 2}.Cost(512)), UINT64_MAX);
  EXPECT_EQ((TreeSize{.bytes = 7, .entries = UINT64_MAX}.Cost(0)), 7u);
}

// --- Directories and files ------------------------------------------------------------

TEST_F(PlatformFiles, MakesDirectoryOnceAndRemovesFileOnce) {
  const std::string sub = PathOf("sub");
  EXPECT_TRUE(MakeDirectory(sub.c_str()));
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_FALSE(MakeDirectory(sub.c_str()));
  EXPECT_FALSE(MakeDirectory(PathOf("missing/child").c_str()));

  const std::string file = PathOf("sub/file.txt");
  std::ofstream(file) << "x";
  EXPECT_TRUE(RemoveFile(file.c_str()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(RemoveFile(file.c_str()));
}

}  // namespace
}  // namespace gzfmt::platform
