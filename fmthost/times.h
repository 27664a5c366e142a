// Time conversions of the host: calendar times from Unix seconds and FILETIMEs, and the
// packed DOS date-time that the plug-in asks for and shows in the overwrite question.
#pragma once

#include <cstdint>
#include <string>

namespace fmthost {

// A calendar date and time of day; month and day count from 1.
struct CivilTime {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Ticks (100 ns) from 1601-01-01 to 1970-01-01.
inline constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;

// The calendar time of a Unix instant in UTC. Works for any instant, before 1970 too.
CivilTime UtcCivilTime(int64_t unix_seconds);

// The calendar time of a Unix instant in the local time zone; false when the system
// cannot say (the Windows C library knows nothing before 1970).
bool LocalCivilTime(int64_t unix_seconds, CivilTime* local);

// Whole seconds since 1970 of a FILETIME, rounded toward the past.
int64_t FileTimeToUnixSeconds(uint64_t filetime);

// Packs a calendar time as a DOS date-time: date in the high 16 bits
// ((year - 1980) << 9 | month << 5 | day), time of day in the low 16
// (hour << 11 | minute << 5 | second / 2). The format covers 1980-01-01 00:00:00 to
// 2107-12-31 23:59:58; earlier times give the first value, later ones the last.
uint32_t PackDosDateTime(const CivilTime& time);
CivilTime UnpackDosDateTime(uint32_t packed);

inline constexpr uint32_t kEarliestDosDateTime = 0x00210000u;  // 1980-01-01 00:00:00
inline constexpr uint32_t kLatestDosDateTime = 0xFF9FBF7Du;    // 2107-12-31 23:59:58

// The UnixTimeToDosTime service: seconds since 1970 (UTC), as local time when local is
// set, else as UTC, packed as a DOS date-time.
uint32_t UnixTimeToDosDateTime(uint32_t unix_seconds, bool local);

// "YYYY-MM-DD HH:MM:SS".
std::string FormatCivilTime(const CivilTime& time);

// A FILETIME as the listing shows it: local time, to the second (UTC when the local time
// is unknown for that instant).
std::string FormatFileTime(uint64_t filetime, bool local);

}  // namespace fmthost
