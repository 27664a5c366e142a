// The platform layer for Linux, written from what the plug-in expects of the Win32 calls.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "platform/calendar.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/posix_directory.h"

namespace gzfmt::platform {
namespace {

FileTime FromTimespec(const timespec& ts) {
  return FileTimeFromUnixSeconds(static_cast<int64_t>(ts.tv_sec)) +
         static_cast<FileTime>(ts.tv_nsec / 100);
}

timespec ToTimespec(FileTime time) {
  const int64_t ticks = static_cast<int64_t>(time) - static_cast<int64_t>(kUnixEpochAsFileTime);
  const auto per_second = static_cast<int64_t>(kTicksPerSecond);
  int64_t seconds = ticks / per_second;
  int64_t rest = ticks % per_second;
  if (rest < 0) {
    rest += per_second;
    --seconds;
  }
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

// The local UTC offset, in seconds, in force at a UTC instant.
bool LocalOffsetAt(int64_t unix_seconds, int64_t* offset) {
  const auto t = static_cast<time_t>(unix_seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr)
    return false;
  *offset = local.tm_gmtoff;
  return true;
}

// FILETIME ticks as signed seconds since 1970 and the ticks below a second.
void SplitTicks(FileTime time, int64_t* seconds, int64_t* rest) {
  const int64_t ticks = static_cast<int64_t>(time - kUnixEpochAsFileTime);
  const auto per_second = static_cast<int64_t>(kTicksPerSecond);
  *seconds = ticks / per_second;
  *rest = ticks % per_second;
  if (*rest < 0) {
    *rest += per_second;
    --*seconds;
  }
}

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// A buffered stream over a descriptor opened with open_flags, O_NONBLOCK among them (so
// that opening never waited), or null, with the descriptor closed, unless it is a regular
// file: nothing is read from or written to a device, FIFO or socket. Reads and writes
// block as usual.
std::FILE* StreamOverRegularFile(int fd, int open_flags, const char* mode) {
  if (fd < 0)
    return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // F_SETFL sets only the status flags (O_NONBLOCK, O_APPEND and the like) and ignores the
  // rest, so the flags of the open say what they are without asking.
  ::fcntl(fd, F_SETFL, open_flags & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr)
    ::close(fd);
  return stream;
}

bool IsCharacterDeviceStream(std::FILE* stream) {
  struct stat info {};
  return stream != nullptr && ::fstat(::fileno(stream), &info) == 0 && S_ISCHR(info.st_mode);
}

bool PermissionsOf(int fd, PermissionBits* bits) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0)
    return false;
  *bits = static_cast<PermissionBits>(info.st_mode) & kPermissionBits;
  return true;
}

// The umask as /proc/self/status shows it ("Umask:\t0022"), which reads it without
// changing it; false where the line is missing (before Linux 4.7, or without /proc).
bool ReadUmask(PermissionBits* mask) {
  const UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (!status.valid())
    return false;
  // The line comes near the top, well inside the first kilobyte.
  char text[1024];
  size_t filled = 0;
  while (filled < sizeof(text) - 1) {
    const ssize_t got = ::read(status.get(), text + filled, sizeof(text) - 1 - filled);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    filled += static_cast<size_t>(got);
  }
  text[filled] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (line == nullptr)
    return false;
  const char* digit = line + std::strlen("\nUmask:");
  while (*digit == ' ' || *digit == '\t')
    ++digit;
  PermissionBits value = 0;
  const char* start = digit;
  for (; *digit >= '0' && *digit <= '7'; ++digit)
    value = value << 3 | static_cast<PermissionBits>(*digit - '0');
  if (digit == start || *digit != '\n')
    return false;
  *mask = value & kPermissionBits;
  return true;
}

// Opens the directory at a relative path ('/' separators, the text cut up in place) one
// component at a time, each below the one before and with O_NOFOLLOW, so that a symbolic
// link anywhere on the way, the last component included, fails the open instead of being
// followed. The way needs only search permission (O_PATH); the directory itself is opened
// for reading, or as a path when it cannot be read: *readable tells which. An invalid
// descriptor when any component is missing, a link, no directory, or "..", and for a path
// without components (the current directory is not opened this way).
UniqueFd OpenDirectoryBeneath(char* path, bool* readable) {
  constexpr int kWay = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd current;
  bool any = false;
  char* component = path;
  while (*component != '\0') {
    char* end = std::strchr(component, '/');
    char* next = end == nullptr ? component + std::strlen(component) : end;
    if (end != nullptr) {
      *end = '\0';
      ++next;
      while (*next == '/')
        ++next;
    }
    if (*component == '\0') {
      component = next;
      continue;
    }
    if (std::strcmp(component, "..") == 0)
      return UniqueFd();
    const int parent = current.valid() ? current.get() : AT_FDCWD;
    const bool last = *next == '\0';
    UniqueFd opened(::openat(parent, component, last ? kOpenDirectory : kWay));
    *readable = last && opened.valid();
    if (!opened.valid() && last && errno == EACCES)
      opened = UniqueFd(::openat(parent, component, kWay));
    if (!opened.valid())
      return UniqueFd();
    current = std::move(opened);
    any = true;
    component = next;
  }
  return any ? std::move(current) : UniqueFd();
}

}  // namespace

// --- The archive ----------------------------------------------------------------------

bool ArchiveFile::Open(const char* path) {
  Close();
  // Non-blocking, so that a FIFO at the path cannot hang the open; only regular files are
  // archives (they must be seekable, and Windows refuses directories here as well).
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
  return true;
}

bool ArchiveFile::IsOpen() const {
  return handle_ >= 0;
}

bool ArchiveFile::Close() {
  if (handle_ < 0)
    return false;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  return ::close(fd) == 0;
}

uint32_t ArchiveFile::Read(void* buffer, uint32_t count) {
  if (handle_ < 0)
    return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    const ssize_t got = ::read(static_cast<int>(handle_), out + total, count - total);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    total += static_cast<uint32_t>(got);
  }
  return total;
}

uint64_t ArchiveFile::Seek(SeekOrigin origin, int64_t distance) {
  if (handle_ < 0)
    return kSeekFailed;
  const int whence = origin == SeekOrigin::kStart     ? SEEK_SET
                     : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
  const off_t position = ::lseek(static_cast<int>(handle_), static_cast<off_t>(distance), whence);
  return position < 0 ? kSeekFailed : static_cast<uint64_t>(position);
}

bool ArchiveFile::LastWriteTime(FileTime* time) const {
  struct stat info {};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &info) != 0)
    return false;
  *time = FromTimespec(info.st_mtim);
  return true;
}

bool ArchiveFile::Identity(FileIdentity* identity) const {
  struct stat info {};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &info) != 0)
    return false;
  *identity = IdentityOf(info);
  return true;
}

bool ArchiveFile::Permissions(PermissionBits* bits) const {
  return PermissionsOf(static_cast<int>(handle_), bits);
}

// --- Output files ---------------------------------------------------------------------

bool OutputFile::Open(const char* path) {
  Close();
  // What stands at the path goes first when it is a file or a symbolic link (dangling or
  // not), and the output is made anew in its place: a file opened in place could be a hard
  // link to one outside the destination, and a link would lead anywhere. Anything else
  // (a directory, a device, a FIFO, a socket) is refused without being opened: opening a
  // device can act on it (a tape rewinds, a terminal becomes the controlling one).
  struct stat existing {};
  if (::lstat(path, &existing) == 0) {
    if (!S_ISLNK(existing.st_mode) && !S_ISREG(existing.st_mode))
      return false;
    if (::unlink(path) != 0)
      return false;
  }
  // O_EXCL: whatever appears at the path after the removal (a file, a link, a FIFO) makes
  // the create fail instead of being opened or followed, so what opens is a regular file
  // this call made.
  const int fd =
      ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd < 0)
    return false;
  stream_ = ::fdopen(fd, "wb");
  if (stream_ == nullptr) {
    ::close(fd);
    return false;
  }
  UseLargeBuffer();
  return true;
}

bool OutputFile::OpenNew(const char* path) {
  Close();
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  // O_EXCL refuses anything at the path, a link or a device included, so nothing is
  // replaced, followed or acted on, and the file cannot be the archive (which exists);
  // RESOLVE_NO_SYMLINKS refuses a link among the directories. A new regular file cannot
  // block, so neither O_NONBLOCK nor the test of what opened is needed.
  const int error_before = errno;
  open_how how{};
  how.flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  how.mode = 0666;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof(how));
  if (fd >= 0) {
    stream_ = ::fdopen(static_cast<int>(fd), "wb");
    if (stream_ != nullptr) {
      UseLargeBuffer();
      return true;
    }
    // Without memory for a stream the empty file stays, as Open would leave it; Open,
    // which the caller takes next, finds it there and fails or succeeds as it would have.
    ::close(static_cast<int>(fd));
  }
  errno = error_before;
#else
  (void)path;
#endif
  return false;
}

// Open keeps only a stream over a regular file, and an open file never changes its kind.
bool OutputFile::IsCharacterDevice() const {
  return false;
}

bool OutputFile::SetLastWriteTime(FileTime utc) {
  if (stream_ == nullptr)
    return false;
  std::fflush(stream_);
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = ToTimespec(utc);
  return ::futimens(::fileno(stream_), times) == 0;
}

void OutputFile::MarkSparse() {}

bool OutputFile::SkipTo(uint64_t offset) {
  return stream_ != nullptr && offset <= static_cast<uint64_t>(INT64_MAX) &&
         ::fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool OutputFile::SetSize(uint64_t size) {
  return stream_ != nullptr && size <= static_cast<uint64_t>(INT64_MAX) &&
         std::fflush(stream_) == 0 && ::ftruncate(::fileno(stream_), static_cast<off_t>(size)) == 0;
}

bool OutputFile::SetPermissions(PermissionBits bits) {
  return stream_ != nullptr && ::fchmod(::fileno(stream_), bits & kPermissionBits) == 0;
}

// --- Input files ----------------------------------------------------------------------

bool InputFile::Open(const char* path) {
  Close();
  // Non-blocking, so that a FIFO cannot hang the open; only a regular file is read, so no
  // device is acted on and nothing waits for a writer. O_NOFOLLOW: a link at the path is
  // refused, not read through.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  const int fd = ::open(path, kFlags);
  stream_ = StreamOverRegularFile(fd, kFlags, "rb");
  return stream_ != nullptr;
}

bool InputFile::IsCharacterDevice() const {
  return IsCharacterDeviceStream(stream_);
}

bool InputFile::Permissions(PermissionBits* bits) const {
  return stream_ != nullptr && PermissionsOf(::fileno(stream_), bits);
}

// --- Directories and files ------------------------------------------------------------

PermissionBits CreationMask() {
  PermissionBits mask = 0;
  if (ReadUmask(&mask))
    return mask;
  // Older systems show the umask only by setting it: it is put back at once.
  const mode_t old = ::umask(022);
  ::umask(old);
  return static_cast<PermissionBits>(old) & kPermissionBits;
}

bool MakeDirectory(const char* path) {
  return ::mkdir(path, 0777) == 0;
}

bool RemoveFile(const char* path) {
  return ::unlink(path) == 0;
}

PathKind KindOfPath(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0)
    return PathKind::kNothing;
  return S_ISDIR(info.st_mode) ? PathKind::kDirectory : PathKind::kFile;
}

bool IsSymbolicLink(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

EntryKind KindOfEntry(const char* path) {
  struct stat info {};
  if (::lstat(path, &info) != 0)
    return EntryKind::kNothing;
  if (S_ISLNK(info.st_mode))
    return EntryKind::kLink;
  return S_ISDIR(info.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
}

bool TestPathForLinksAtOnce(const char* relative_path, bool* passes) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  // The kernel resolves the components in order, as the walk does, and stops at the first
  // link (ELOOP, a final one included: O_NOFOLLOW is not given) or at the first component
  // that is missing (ENOENT) or lies below something that is no directory (ENOTDIR), which
  // the walk's lstat reports with the same error. A trailing separator would make the
  // kernel ask the last component to be a directory, which the walk does not; such paths
  // are walked. O_PATH opens nothing for reading or writing, so no device is acted on.
  const size_t length = std::strlen(relative_path);
  if (length == 0 || path_text::IsSeparator(relative_path[length - 1]))
    return false;
  const int error_before = errno;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, relative_path, &how, sizeof(how));
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    *passes = false;
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    *passes = false;
    return true;
  }
  // The walk finds a link with lookups that all succeed, and leaves the error as it was;
  // so does every case handed to the walk.
  const bool link = errno == ELOOP;
  errno = error_before;
  if (link) {
    *passes = true;
    return true;
  }
#else
  (void)relative_path;
  (void)passes;
#endif
  // Anything else (no openat2, a filter refusing it, no permission to look) is left to
  // the walk, which answers it as it always has.
  return false;
}

bool FindLastWriteTime(const char* path, FileTime* time) {
  struct stat info {};
  if (::stat(path, &info) != 0)
    return false;
  *time = FromTimespec(info.st_mtim);
  return true;
}

bool StampDirectory(const char* relative_path, const DirectoryStamp& stamp) {
  bool readable = false;
  std::string native(relative_path);
  const UniqueFd directory = OpenDirectoryBeneath(native.data(), &readable);
  struct stat info {};
  if (!directory.valid() || ::fstat(directory.get(), &info) != 0 || !S_ISDIR(info.st_mode))
    return false;
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = ToTimespec(stamp.last_write);
  const auto bits = static_cast<mode_t>(stamp.bits & kPermissionBits);
  if (readable) {
    return ::futimens(directory.get(), times) == 0 &&
           (!stamp.sets_bits || ::fchmod(directory.get(), bits) == 0);
  }
  // A directory its owner may not read opens only as a path, on which neither call works;
  // its entry in /proc names that very directory, whatever happens to the path meanwhile.
  char self[64];
  std::snprintf(self, sizeof(self), "/proc/self/fd/%d", directory.get());
  return ::utimensat(AT_FDCWD, self, times, 0) == 0 &&
         (!stamp.sets_bits || ::chmod(self, bits) == 0);
}

bool IdentifyPath(const char* path, FileIdentity* identity) {
  struct stat info {};
  if (::lstat(path, &info) != 0)
    return false;
  *identity = IdentityOf(info);
  return true;
}

// --- Current directory and full paths -----------------------------------------------

bool GetCurrentDir(char* buffer, size_t capacity) {
  return capacity > 0 && ::getcwd(buffer, capacity) != nullptr;
}

bool SetCurrentDir(const char* path) {
  return ::chdir(path) == 0;
}

size_t FullPathName(const char* path, char* buffer, size_t capacity) {
  if (*path == '\0')
    return 0;
  char current[PATH_MAX];
  std::string_view base;
  if (!path_text::IsSeparator(path[0])) {
    if (::getcwd(current, sizeof(current)) == nullptr)
      return 0;
    base = current;
  }
  return path_text::Resolve(base, path, buffer, capacity);
}

// --- Times ----------------------------------------------------------------------------

bool FileTimeToLocalFileTime(FileTime utc, FileTime* local) {
  int64_t seconds = 0;
  int64_t rest = 0;
  SplitTicks(utc, &seconds, &rest);
  int64_t offset = 0;
  if (!LocalOffsetAt(seconds, &offset))
    return false;
  *local = utc + static_cast<FileTime>(offset * static_cast<int64_t>(kTicksPerSecond));
  return true;
}

bool LocalFileTimeToFileTime(FileTime local, FileTime* utc) {
  int64_t seconds = 0;
  int64_t rest = 0;
  SplitTicks(local, &seconds, &rest);
  // The offset depends on the UTC instant we are looking for: take the offset at the
  // local reading first, then the one at the instant that gives.
  int64_t offset = 0;
  if (!LocalOffsetAt(seconds, &offset) || !LocalOffsetAt(seconds - offset, &offset))
    return false;
  *utc = local - static_cast<FileTime>(offset * static_cast<int64_t>(kTicksPerSecond));
  return true;
}

bool FileTimeToDosDateTime(FileTime time, uint32_t* packed) {
  int64_t seconds = 0;
  int64_t rest = 0;
  SplitTicks(time, &seconds, &rest);
  int64_t days = seconds / 86400;
  int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const calendar::Date civil = calendar::CivilFromDays(days);
  if (civil.year < 1980 || civil.year > 2107)
    return false;
  const auto hour = static_cast<uint32_t>(second_of_day / 3600);
  const auto minute = static_cast<uint32_t>(second_of_day / 60 % 60);
  const auto second = static_cast<uint32_t>(second_of_day % 60);
  const uint32_t date =
      static_cast<uint32_t>(civil.year - 1980) << 9 | civil.month << 5 | civil.day;
  const uint32_t clock = hour << 11 | minute << 5 | second / 2;
  *packed = date << 16 | clock;
  return true;
}

bool DosDateTimeToFileTime(uint32_t packed, FileTime* time) {
  const uint32_t date = packed >> 16;
  const int64_t year = 1980 + (date >> 9);
  const unsigned month = date >> 5 & 0x0F;
  const unsigned day = date & 0x1F;
  const uint32_t hour = packed >> 11 & 0x1F;
  const uint32_t minute = packed >> 5 & 0x3F;
  const uint32_t second = (packed & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > calendar::DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  const int64_t seconds =
      calendar::DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  *time = FileTimeFromUnixSeconds(seconds);
  return true;
}

}  // namespace gzfmt::platform
