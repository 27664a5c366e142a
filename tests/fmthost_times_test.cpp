// The host's time conversions: DOS date-time packing for UnixTimeToDosTime and the
// overwrite question, and the calendar times the listing shows.
#include "fmthost/times.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"

namespace fmthost {
namespace {

struct PackCase {
  const char* what;
  CivilTime time;
  uint32_t packed;
};

const PackCase kPackCases[] = {
    {"first representable instant", {1980, 1, 1, 0, 0, 0}, 0x00210000u},
    {"leap day, odd second rounds down", {2024, 2, 29, 13, 45, 31}, 0x585D6DAFu},
    {"end of a year", {2000, 12, 31, 23, 59, 58}, 0x299FBF7Du},
    {"last representable instant", {2107, 12, 31, 23, 59, 58}, 0xFF9FBF7Du},
    {"last second of the range rounds down", {2107, 12, 31, 23, 59, 59}, 0xFF9FBF7Du},
    {"before 1980 clamps to the start", {1979, 12, 31, 23, 59, 59}, kEarliestDosDateTime},
    {"far past clamps to the start", {1601, 1, 1, 0, 0, 0}, kEarliestDosDateTime},
    {"after 2107 clamps to the end", {2108, 1, 1, 0, 0, 0}, kLatestDosDateTime},
};

class PackDosDateTimeTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackDosDateTimeTest, PacksDateHighAndTimeLow) {
  const PackCase& c = GetParam();
  EXPECT_EQ(PackDosDateTime(c.time), c.packed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PackDosDateTimeTest, ::testing::ValuesIn(kPackCases));

TEST(DosDateTime, UnpackReversesPackForEvenSeconds) {
  const CivilTime time{2031, 7, 14, 9, 5, 44};
  const CivilTime back = UnpackDosDateTime(PackDosDateTime(time));
  EXPECT_EQ(FormatCivilTime(back), FormatCivilTime(time));
}

struct UnixCase {
  const char* what;
  uint32_t seconds;
  uint32_t packed_utc;
};

const UnixCase kUnixCases[] = {
    {"1970 is before the DOS range", 0, kEarliestDosDateTime},
    {"last second before 1980", 315532799, kEarliestDosDateTime},
    {"1980-01-01 00:00:00", 315532800, 0x00210000u},
    {"2024-02-29 13:45:31", 1709214331, 0x585D6DAFu},
    {"largest u32: 2106-02-07 06:28:15", 0xFFFFFFFFu, 0xFC473387u},
};

class UnixTimeToDosTest : public ::testing::TestWithParam<UnixCase> {};

TEST_P(UnixTimeToDosTest, ConvertsUtcSeconds) {
  const UnixCase& c = GetParam();
  EXPECT_EQ(UnixTimeToDosDateTime(c.seconds, /*local=*/false), c.packed_utc) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnixTimeToDosTest, ::testing::ValuesIn(kUnixCases));

TEST(UnixTimeToDos, LocalResultIsTheLocalReadingOfTheInstant) {
  // The plug-in turns the answer back into UTC through the local time zone; whatever
  // zone this machine is in, that must give the instant again, rounded down to an even
  // second. The platform layer's conversions are the independent control.
  for (const uint32_t seconds : {315619200u, 1000000001u, 1709214331u, 2000000000u}) {
    const uint32_t packed = UnixTimeToDosDateTime(seconds, /*local=*/true);
    gzfmt::platform::FileTime local = 0;
    gzfmt::platform::FileTime utc = 0;
    ASSERT_TRUE(gzfmt::platform::DosDateTimeToFileTime(packed, &local)) << seconds;
    ASSERT_TRUE(gzfmt::platform::LocalFileTimeToFileTime(local, &utc)) << seconds;
    EXPECT_EQ(FileTimeToUnixSeconds(utc), seconds - seconds % 2) << seconds;
  }
}

struct FileTimeCase {
  const char* what;
  uint64_t filetime;
  const char* utc_text;
};

const FileTimeCase kFileTimeCases[] = {
    {"the Unix epoch", kUnixEpochAsFileTime, "1970-01-01 00:00:00"},
    {"ticks below a second are dropped", kUnixEpochAsFileTime + 9999999, "1970-01-01 00:00:00"},
    {"one tick before 1970 is the second before", kUnixEpochAsFileTime - 1, "1969-12-31 23:59:59"},
    {"gzip MTIME 0x80000000", kUnixEpochAsFileTime - 2147483648ULL * kFileTimeTicksPerSecond,
     "1901-12-13 20:45:52"},
    {"FILETIME zero", 0, "1601-01-01 00:00:00"},
    {"leap day", kUnixEpochAsFileTime + 1709214331ULL * kFileTimeTicksPerSecond,
     "2024-02-29 13:45:31"},
};

class FormatFileTimeTest : public ::testing::TestWithParam<FileTimeCase> {};

TEST_P(FormatFileTimeTest, ShowsUtcToTheSecond) {
  const FileTimeCase& c = GetParam();
  EXPECT_EQ(FormatFileTime(c.filetime, /*local=*/false), c.utc_text) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatFileTimeTest, ::testing::ValuesIn(kFileTimeCases));

TEST(FormatFileTime, ExtremeValuesDoNotOverflow) {
  // Values from an archive are outside input; these must format without undefined
  // behaviour (the sanitizer build watches) and give a four-digit-or-longer year.
  for (const uint64_t filetime : {~0ULL, 1ULL << 63, (1ULL << 63) - 1}) {
    const std::string text = FormatFileTime(filetime, /*local=*/true);
    EXPECT_GE(text.size(), std::string("1601-01-01 00:00:00").size()) << filetime;
  }
}

}  // namespace
}  // namespace fmthost
