/*
 * Converts between UTC file times and packed local DOS times. ItemDosDateTime always yields a
 * packable time by clamping, while UtcOfDosDateTime can fail. SetOutputTime builds on the latter
 * and leaves the file's time alone when it does.
 */
#include "plugin/item_time.h"

namespace gzfmt::plugin {
namespace {

// The ends of the DOS range, packed: date in the high half, time in the low half.
constexpr uint32_t kFirstDosDateTime = (0u << 9 | 1u << 5 | 1u) << 16;
// Years count from 1980, so 127 is 2107; seconds are stored halved, so 29 is 58.
constexpr uint32_t kLastDosDateTime =
    (127u << 9 | 12u << 5 | 31u) << 16 | 23u << 11 | 59u << 5 | 29u;

}  // namespace

uint32_t ItemDosDateTime(platform::FileTime utc) {
  platform::FileTime local = utc;
  platform::FileTimeToLocalFileTime(utc, &local);
  uint32_t packed = 0;
  if (platform::FileTimeToDosDateTime(local, &packed))
    return packed;
  platform::FileTime first = 0;
  platform::DosDateTimeToFileTime(kFirstDosDateTime, &first);
  // Reached only when packing failed: a 1975 time takes the first value, a 2110 time the last.
  return local < first ? kFirstDosDateTime : kLastDosDateTime;
}

bool UtcOfDosDateTime(uint32_t dos_date_time, platform::FileTime* utc) {
  platform::FileTime local = 0;
  return platform::DosDateTimeToFileTime(dos_date_time, &local) &&
         platform::LocalFileTimeToFileTime(local, utc);
}

void SetOutputTime(platform::OutputFile& output, uint32_t dos_date_time) {
  platform::FileTime utc = 0;
  if (UtcOfDosDateTime(dos_date_time, &utc))
    output.SetLastWriteTime(utc);
}

}  // namespace gzfmt::plugin
