// Opening outputs and link targets on Windows, decided by the open handle rather than by
// the name. Under wine a symbolic link to a file shows no reparse point to an attribute
// query, and opening it, even as itself, opens its target; a FIFO shows no attributes at
// all. What stands at a path is known only once it is open: its file type, its attributes,
// and its final path, which for a link the system followed names the target.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// windows.h comes first: io.h relies on its types.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>

#include "platform/path_text.h"
#include "platform/platform.h"

namespace gzfmt::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Room for a final path: the "\\?\" prefix and a path of the plug-in's 1024 bytes, with
// the destination's own full path before it.
constexpr DWORD kFinalPathRoom = 4096;

// A handle closed when it goes out of scope, unless it was handed on.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (IsValid())
      ::CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// The path the system reached with an open handle; false when it does not fit.
bool FinalPathOf(HANDLE file, char* buffer) {
  const DWORD length = ::GetFinalPathNameByHandleA(file, buffer, kFinalPathRoom,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length != 0 && length < kFinalPathRoom;
}

// Whether the open file is the one its name names itself: its final path is its
// directory's followed by the name's last component. A link the system followed gives
// its target's path instead. The directory is looked up as the name gives it (its own
// links are the callers' to check). A name the system reads otherwise than written (a
// short 8.3 form, trailing dots) does not match either, and counts as a link.
bool IsTheFileItsNameNames(HANDLE file, const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (path_text::IsSeparator(*p))
      name = p + 1;
  }
  // The directory keeps its last separator, so that "C:\" stays the root of C: and not
  // the current directory there.
  char directory[kFinalPathRoom] = ".";
  const auto directory_length = static_cast<size_t>(name - path);
  if (directory_length >= sizeof(directory) || std::strlen(name) >= kFinalPathRoom)
    return false;
  if (directory_length > 0) {
    std::memcpy(directory, path, directory_length);
    directory[directory_length] = '\0';
  }
  const ScopedHandle parent(::CreateFileA(directory, 0, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  char parent_path[kFinalPathRoom];
  char file_path[kFinalPathRoom];
  if (!parent.IsValid() || !FinalPathOf(parent.Get(), parent_path) ||
      !FinalPathOf(file, file_path)) {
    return false;
  }
  char expected[2 * kFinalPathRoom];
  const size_t parent_length = std::strlen(parent_path);
  const bool has_separator = parent_length > 0 && parent_path[parent_length - 1] == '\\';
  std::memcpy(expected, parent_path, parent_length);
  size_t length = parent_length;
  if (!has_separator)
    expected[length++] = '\\';
  std::strcpy(expected + length, name);
  return ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, expected, -1, file_path, -1) ==
         CSTR_EQUAL;
}

// Whether what stands at a path, open as itself where the system can, may be removed for
// an output to take its place: a disk file the name itself names, or a link the system
// opened as itself (a reparse point that is no directory). Never a directory, a device, a
// FIFO, or the target of a link the system followed, which is outside for all we know.
bool MayBeReplaced(HANDLE existing, const char* path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(existing) != FILE_TYPE_DISK || !::GetFileInformationByHandle(existing, &info))
    return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
         IsTheFileItsNameNames(existing, path);
}

// A C stream over an open handle, which it then owns; null, with the handle closed, when
// the runtime cannot have one.
std::FILE* StreamOverHandle(HANDLE file, int flags, const char* mode) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY);
  if (fd == -1) {
    ::CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = ::_fdopen(fd, mode);
  if (stream == nullptr)
    ::_close(fd);
  return stream;
}

}  // namespace

bool OutputFile::Open(const char* path) {
  Close();
  // Refusals that are no failure of the system leave its error as it was.
  const DWORD error_before = ::GetLastError();
  {
    // What stands at the path goes first, removed through the handle that was checked, so
    // that the name cannot be swapped for a link in between; the removal takes effect when
    // the handle closes. A file is never opened in place, where it could be a hard link to
    // one outside. Whatever may not be removed stays, and the create below fails on it
    // with the system's own reason. What cannot even be opened to be looked at (a file
    // another program holds) is refused with the reason the system gave for that.
    const ScopedHandle existing(
        ::CreateFileA(path, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!existing.IsValid()) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        return false;
    } else if (MayBeReplaced(existing.Get(), path)) {
      FILE_DISPOSITION_INFO remove{};
      remove.DeleteFile = TRUE;
      if (!::SetFileInformationByHandle(existing.Get(), FileDispositionInfo, &remove,
                                        sizeof(remove))) {
        return false;
      }
    }
  }
  // CREATE_NEW fails on anything at the path, a dangling link included, so what opens is a
  // file this call made; a device name opens the device, which is refused unwritten.
  ScopedHandle created(::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!created.IsValid())
    return false;
  if (::GetFileType(created.Get()) != FILE_TYPE_DISK) {
    ::SetLastError(error_before);
    return false;
  }
  stream_ = StreamOverHandle(created.Release(), _O_WRONLY, "wb");
  if (stream_ == nullptr)
    return false;
  UseLargeBuffer();
  return true;
}

// Windows has no create that refuses reparse points on the way; callers check and Open.
bool OutputFile::OpenNew(const char* /*path*/) {
  Close();
  return false;
}

bool InputFile::Open(const char* path) {
  Close();
  const DWORD error_before = ::GetLastError();
  ScopedHandle file(
      ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid())
    return false;
  // Only a disk file that its name itself names is read: a device or FIFO would act or
  // wait, and a link, whether the system opened it as itself or followed it unasked,
  // leads to what is outside for all we know.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.Get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !IsTheFileItsNameNames(file.Get(), path)) {
    ::SetLastError(error_before);
    return false;
  }
  stream_ = StreamOverHandle(file.Release(), _O_RDONLY, "rb");
  return stream_ != nullptr;
}

}  // namespace gzfmt::platform
