// The platform layer for Windows: each operation is the Win32 call the plug-in was written
// against, with the project's types converted at the edge.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h comes first: io.h and winioctl.h (the sparse-file request, which the lean
// windows.h leaves out) rely on its types.
#include <io.h>
#include <winioctl.h>

#include <cstring>

#include "platform/calendar.h"
#include "platform/platform.h"

namespace gzfmt::platform {
namespace {

// A buffer size as the Win32 calls take it; sizes past their range are cut down to it.
DWORD Room(size_t capacity) {
  return capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
}

HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// An invalid handle is (HANDLE)-1, the -1 that ArchiveFile keeps when closed.
intptr_t FromHandle(HANDLE handle) {
  return reinterpret_cast<intptr_t>(handle);
}

FILETIME ToFiletime(FileTime time) {
  FILETIME ft{};
  ft.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return ft;
}

FileTime FromFiletime(const FILETIME& ft) {
  return static_cast<FileTime>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

// The DOS date-time range, [1980-01-01, 2108-01-01) in UTC ticks.
constexpr FileTime kDosFirst = kUnixEpochAsFileTime + 315532800ULL * kTicksPerSecond;
constexpr FileTime kDosEnd = kUnixEpochAsFileTime + 4354819200ULL * kTicksPerSecond;

// True when the date half of a DOS date-time names a day of the calendar.
bool IsDosDay(uint32_t packed) {
  const unsigned year = 1980 + (packed >> 25);
  const unsigned month = packed >> 21 & 0x0F;
  const unsigned day = packed >> 16 & 0x1F;
  return month >= 1 && month <= 12 && day >= 1 && day <= calendar::DaysInMonth(year, month);
}

// The system handle under a C stream, or INVALID_HANDLE_VALUE.
HANDLE StreamHandle(std::FILE* stream) {
  return AsHandle(::_get_osfhandle(::_fileno(stream)));
}

// Which file an open handle is: the volume's serial number and the file's index on it.
bool IdentityOfHandle(HANDLE file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info))
    return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

}  // namespace

// --- The archive ----------------------------------------------------------------------

bool ArchiveFile::Open(const char* path) {
  Close();
  // Others may go on reading and writing the archive while it is open here.
  const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  handle_ = FromHandle(file);
  return true;
}

bool ArchiveFile::IsOpen() const {
  return AsHandle(handle_) != INVALID_HANDLE_VALUE;
}

bool ArchiveFile::Close() {
  if (!IsOpen())
    return false;
  const HANDLE file = AsHandle(handle_);
  handle_ = FromHandle(INVALID_HANDLE_VALUE);
  return ::CloseHandle(file) != FALSE;
}

uint32_t ArchiveFile::Read(void* buffer, uint32_t count) {
  if (!IsOpen())
    return 0;
  DWORD obtained = 0;
  if (!::ReadFile(AsHandle(handle_), buffer, count, &obtained, nullptr))
    return 0;
  return obtained;
}

uint64_t ArchiveFile::Seek(SeekOrigin origin, int64_t distance) {
  if (!IsOpen())
    return kSeekFailed;
  const DWORD method = origin == SeekOrigin::kStart     ? FILE_BEGIN
                       : origin == SeekOrigin::kCurrent ? FILE_CURRENT
                                                        : FILE_END;
  LARGE_INTEGER move{};
  move.QuadPart = distance;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(AsHandle(handle_), move, &position, method))
    return kSeekFailed;
  return static_cast<uint64_t>(position.QuadPart);
}

bool ArchiveFile::LastWriteTime(FileTime* time) const {
  FILETIME written{};
  if (!IsOpen() || !::GetFileTime(AsHandle(handle_), nullptr, nullptr, &written))
    return false;
  *time = FromFiletime(written);
  return true;
}

bool ArchiveFile::Identity(FileIdentity* identity) const {
  return IsOpen() && IdentityOfHandle(AsHandle(handle_), identity);
}

bool ArchiveFile::Permissions(PermissionBits* /*bits*/) const {
  return false;
}

// --- Output files ---------------------------------------------------------------------

// Open and OpenNew are in win32_file_open.cpp.

bool OutputFile::IsCharacterDevice() const {
  return stream_ != nullptr && ::GetFileType(StreamHandle(stream_)) == FILE_TYPE_CHAR;
}

bool OutputFile::SetLastWriteTime(FileTime utc) {
  if (stream_ == nullptr)
    return false;
  // Bytes still buffered would be written at close and move the time again.
  std::fflush(stream_);
  const HANDLE file = StreamHandle(stream_);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const FILETIME written = ToFiletime(utc);
  return ::SetFileTime(file, nullptr, nullptr, &written) != FALSE;
}

void OutputFile::MarkSparse() {
  if (stream_ == nullptr)
    return;
  DWORD returned = 0;
  // A file system without sparse files (or wine's) refuses; the holes are then written
  // as zeros by the system, which is still the right content.
  static_cast<void>(::DeviceIoControl(StreamHandle(stream_), FSCTL_SET_SPARSE, nullptr, 0, nullptr,
                                      0, &returned, nullptr));
}

bool OutputFile::SkipTo(uint64_t offset) {
  return stream_ != nullptr && offset <= static_cast<uint64_t>(INT64_MAX) &&
         ::fseeko64(stream_, static_cast<int64_t>(offset), SEEK_SET) == 0;
}

bool OutputFile::SetSize(uint64_t size) {
  if (stream_ == nullptr || size > static_cast<uint64_t>(INT64_MAX) || std::fflush(stream_) != 0)
    return false;
  const HANDLE file = StreamHandle(stream_);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  return file != INVALID_HANDLE_VALUE && ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) &&
         ::SetEndOfFile(file);
}

bool OutputFile::SetPermissions(PermissionBits /*bits*/) {
  return stream_ != nullptr;
}

// --- Input files ----------------------------------------------------------------------

// Open is in win32_file_open.cpp.

bool InputFile::IsCharacterDevice() const {
  return stream_ != nullptr && ::GetFileType(StreamHandle(stream_)) == FILE_TYPE_CHAR;
}

bool InputFile::Permissions(PermissionBits* /*bits*/) const {
  return false;
}

// --- Directories and files ------------------------------------------------------------

PermissionBits CreationMask() {
  return 0;
}

bool MakeDirectory(const char* path) {
  return ::CreateDirectoryA(path, nullptr) != FALSE;
}

bool RemoveFile(const char* path) {
  return ::DeleteFileA(path) != FALSE;
}

PathKind KindOfPath(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return PathKind::kNothing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

bool IsSymbolicLink(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

EntryKind KindOfEntry(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return EntryKind::kNothing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return EntryKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory : EntryKind::kOther;
}

// Windows has no query that refuses reparse points on the way; the walk asks for each.
bool TestPathForLinksAtOnce(const char* /*relative_path*/, bool* /*passes*/) {
  return false;
}

bool FindLastWriteTime(const char* path, FileTime* time) {
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE)
    return false;
  ::FindClose(search);
  *time = FromFiletime(found.ftLastWriteTime);
  return true;
}

bool StampDirectory(const char* relative_path, const DirectoryStamp& stamp) {
  // No open refuses reparse points on the way, so the walk looks at each directory first;
  // the directory itself is opened as itself (backup semantics opens a directory at all,
  // the reparse-point flag opens a junction or link there rather than what it leads to),
  // and must then be a directory that is no reparse point.
  if (PassesThroughLink(relative_path))
    return false;
  const HANDLE directory = ::CreateFileA(
      relative_path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (directory == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool stamped = false;
  if (::GetFileInformationByHandle(directory, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    const FILETIME written = ToFiletime(stamp.last_write);
    stamped = ::SetFileTime(directory, nullptr, nullptr, &written) != FALSE;
  }
  ::CloseHandle(directory);
  return stamped;
}

bool IdentifyPath(const char* path, FileIdentity* identity) {
  // No access is asked for, so files open for writing elsewhere can be identified too;
  // backup semantics opens directories, and the reparse-point flag opens a link itself.
  const HANDLE file = ::CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const bool known = IdentityOfHandle(file, identity);
  ::CloseHandle(file);
  return known;
}

// --- Current directory and full paths -----------------------------------------------

// Both calls give the length without the zero when the text fits, and the size it needs
// (the zero included, so never less than the room) when it does not.
bool GetCurrentDir(char* buffer, size_t capacity) {
  const DWORD room = Room(capacity);
  const DWORD length = ::GetCurrentDirectoryA(room, buffer);
  return length != 0 && length < room;
}

bool SetCurrentDir(const char* path) {
  return ::SetCurrentDirectoryA(path) != FALSE;
}

size_t FullPathName(const char* path, char* buffer, size_t capacity) {
  const DWORD room = Room(capacity);
  const DWORD length = ::GetFullPathNameA(path, room, buffer, nullptr);
  return length != 0 && length < room ? length : 0;
}

// --- Times ----------------------------------------------------------------------------

bool FileTimeToLocalFileTime(FileTime utc, FileTime* local) {
  const FILETIME in = ToFiletime(utc);
  FILETIME out{};
  if (!::FileTimeToLocalFileTime(&in, &out))
    return false;
  *local = FromFiletime(out);
  return true;
}

bool LocalFileTimeToFileTime(FileTime local, FileTime* utc) {
  const FILETIME in = ToFiletime(local);
  FILETIME out{};
  if (!::LocalFileTimeToFileTime(&in, &out))
    return false;
  *utc = FromFiletime(out);
  return true;
}

// Windows refuses both ends of the DOS range and days that do not exist, but wine packs
// years past 2107 into a wrong date and takes February 29 of any year; the checks here
// give the same answers on both.
bool FileTimeToDosDateTime(FileTime time, uint32_t* packed) {
  if (time < kDosFirst || time >= kDosEnd)
    return false;
  const FILETIME in = ToFiletime(time);
  WORD date = 0;
  WORD clock = 0;
  if (!::FileTimeToDosDateTime(&in, &date, &clock))
    return false;
  *packed = static_cast<uint32_t>(date) << 16 | clock;
  return true;
}

bool DosDateTimeToFileTime(uint32_t packed, FileTime* time) {
  FILETIME out{};
  if (!IsDosDay(packed) || !::DosDateTimeToFileTime(static_cast<WORD>(packed >> 16),
                                                    static_cast<WORD>(packed & 0xFFFFu), &out)) {
    return false;
  }
  *time = FromFiletime(out);
  return true;
}

}  // namespace gzfmt::platform
