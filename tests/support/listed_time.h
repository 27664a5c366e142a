// The time a listing shows for an entry's modification time, as the tests expect it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace gzfmt::testing {

// The host takes unsigned 32-bit seconds (a time before 1970 reaches it as 0, one after
// 2106 as 2^32 - 1), and its DOS date-time has two-second steps and begins in 1980;
// anything earlier lists as 0. (Fixtures keep well away from 1980-01-01 and from
// daylight-saving changes, where local time could shift the result.)
inline uint64_t ListedTime(int64_t mtime) {
  constexpr uint32_t kSecondDayOf1980 = 315619200;
  const auto seconds = static_cast<uint32_t>(mtime < 0            ? 0
                                             : mtime > 0xFFFFFFFF ? 0xFFFFFFFF
                                                                  : mtime);
  if (seconds < kSecondDayOf1980)
    return 0;
  return platform::kUnixEpochAsFileTime + (seconds & ~uint32_t{1}) * platform::kTicksPerSecond;
}

}  // namespace gzfmt::testing
