#include "fmthost/times.h"

#include <cstdio>
#include <ctime>

#include "platform/calendar.h"

namespace fmthost {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDivide(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  if (value % divisor < 0)
    --quotient;
  return quotient;
}

}  // namespace

CivilTime UtcCivilTime(int64_t unix_seconds) {
  CivilTime time;
  const int64_t days = FloorDivide(unix_seconds, kSecondsPerDay);
  const int64_t second_of_day = unix_seconds - days * kSecondsPerDay;
  const gzfmt::platform::calendar::Date date = gzfmt::platform::calendar::CivilFromDays(days);
  time.year = date.year;
  time.month = static_cast<int>(date.month);
  time.day = static_cast<int>(date.day);
  time.hour = static_cast<int>(second_of_day / 3600);
  time.minute = static_cast<int>(second_of_day / 60 % 60);
  time.second = static_cast<int>(second_of_day % 60);
  return time;
}

bool LocalCivilTime(int64_t unix_seconds, CivilTime* local) {
  const auto instant = static_cast<std::time_t>(unix_seconds);
  if (static_cast<int64_t>(instant) != unix_seconds)
    return false;  // beyond a 32-bit time_t
  std::tm fields{};
#if defined(_WIN32)
  // The host is single-threaded; the shared buffer of localtime() is safe here.
  const std::tm* converted = std::localtime(&instant);
  if (converted == nullptr)
    return false;
  fields = *converted;
#else
  if (localtime_r(&instant, &fields) == nullptr)
    return false;
#endif
  local->year = static_cast<int64_t>(fields.tm_year) + 1900;
  local->month = fields.tm_mon + 1;
  local->day = fields.tm_mday;
  local->hour = fields.tm_hour;
  local->minute = fields.tm_min;
  // A leap second reads as :60; the DOS format has no room for it.
  local->second = fields.tm_sec > 59 ? 59 : fields.tm_sec;
  return true;
}

int64_t FileTimeToUnixSeconds(uint64_t filetime) {
  // A FILETIME from an archive is outside input: read it as signed, so that values above
  // 2^63 land far in the past instead of wrapping. Dividing before moving the epoch keeps
  // even the extremes from overflowing; the epoch is a whole number of seconds.
  const auto ticks_per_second = static_cast<int64_t>(kFileTimeTicksPerSecond);
  const auto epoch_seconds = static_cast<int64_t>(kUnixEpochAsFileTime) / ticks_per_second;
  return FloorDivide(static_cast<int64_t>(filetime), ticks_per_second) - epoch_seconds;
}

uint32_t PackDosDateTime(const CivilTime& time) {
  if (time.year < 1980)
    return kEarliestDosDateTime;
  if (time.year > 2107)
    return kLatestDosDateTime;
  const auto date = static_cast<uint32_t>((time.year - 1980) << 9 | time.month << 5 | time.day);
  const auto clock = static_cast<uint32_t>(time.hour << 11 | time.minute << 5 | time.second / 2);
  return date << 16 | clock;
}

CivilTime UnpackDosDateTime(uint32_t packed) {
  CivilTime time;
  const uint32_t date = packed >> 16;
  time.year = 1980 + static_cast<int64_t>(date >> 9);
  time.month = static_cast<int>(date >> 5 & 0x0Fu);
  time.day = static_cast<int>(date & 0x1Fu);
  time.hour = static_cast<int>(packed >> 11 & 0x1Fu);
  time.minute = static_cast<int>(packed >> 5 & 0x3Fu);
  time.second = static_cast<int>((packed & 0x1Fu) * 2);
  return time;
}

uint32_t UnixTimeToDosDateTime(uint32_t unix_seconds, bool local) {
  const auto seconds = static_cast<int64_t>(unix_seconds);
  CivilTime time;
  if (!local || !LocalCivilTime(seconds, &time))
    time = UtcCivilTime(seconds);
  return PackDosDateTime(time);
}

std::string FormatCivilTime(const CivilTime& time) {
  char text[48];
  std::snprintf(text, sizeof(text), "%04lld-%02d-%02d %02d:%02d:%02d",
                static_cast<long long>(time.year), time.month, time.day, time.hour, time.minute,
                time.second);
  return text;
}

std::string FormatFileTime(uint64_t filetime, bool local) {
  const int64_t seconds = FileTimeToUnixSeconds(filetime);
  CivilTime time;
  if (!local || !LocalCivilTime(seconds, &time))
    time = UtcCivilTime(seconds);
  return FormatCivilTime(time);
}

}  // namespace fmthost
