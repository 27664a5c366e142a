// Item times on their way to the host and to the disk. The host's overwrite question and
// an output's last-write time both go through a local DOS date-time, so an extracted file
// shows the item time rounded down to an even second.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace gzfmt::plugin {

// The item time (a UTC FILETIME) as a packed local DOS date-time. A time outside the DOS
// range takes the nearest DOS time: 1980-01-01 00:00:00 or 2107-12-31 23:59:58.
uint32_t ItemDosDateTime(platform::FileTime utc);

// The UTC FILETIME of a packed local DOS date-time, the time an output is given; false
// when it names no time.
bool UtcOfDosDateTime(uint32_t dos_date_time, platform::FileTime* utc);

// Sets an open output's last-write time from a packed local DOS date-time. The outcome
// is not examined: a time that cannot be set leaves the file as written.
void SetOutputTime(platform::OutputFile& output, uint32_t dos_date_time);

}  // namespace gzfmt::plugin
