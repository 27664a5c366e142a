/*
 * Answers the host's questions about paths and reads the start of a file, written once over the
 * Win32 ANSI calls and once over POSIX, with one half chosen at compile time. Failures come back
 * as false, an empty string or the unchanged path. ReadFileStart settles what kind of thing the
 * path names before it reads, and a small owning class closes what it opened on every return. The
 * functions keep no state of their own, but the process's current directory, which ChangeDirectory
 * sets, decides how relative paths resolve in later calls.
 */
#include "fmthost/file_system.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fmthost/paths.h"
#include "fmthost/system_error.h"

namespace fmthost {

#if defined(_WIN32)

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool ChangeDirectory(const std::string& path) {
  return SetCurrentDirectoryA(path.c_str()) != 0;
}

std::string CurrentDirectory() {
  char current[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryA(sizeof(current), current);
  // On success the count leaves out the terminator; when the buffer is too small it is the size
  // needed instead, so a length of sizeof(current) or more means there is no path to use.
  return length > 0 && length < sizeof(current) ? std::string(current, length) : std::string();
}

std::string AbsolutePath(const std::string& path) {
  char full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
  if (length == 0 || length >= sizeof(full))
    return path;
  return std::string(full, length);
}

std::string ExecutableDirectory(const char* argv0) {
  char module[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, module, sizeof(module));
  // A module path that does not fit is cut and reported as the full buffer size, so that length is
  // refused and argv0 is used instead.
  std::string path = length > 0 && length < sizeof(module) ? std::string(module, length)
                     : argv0 != nullptr                    ? std::string(argv0)
                                                           : std::string();
  const char* name = PointToFileName(path.c_str());
  // The subtraction relies on PointToFileName returning a pointer into the string it was given.
  // With the name at offset 7 of "C:\bin\fmthost.exe", the path shrinks to "C:\bin\", separator
  // kept.
  path.resize(static_cast<size_t>(name - path.c_str()));
  return path;
}

namespace {

// A file handle closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null, so that is the value which
    // owns nothing.
    if (handle_ != INVALID_HANDLE_VALUE)
      ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

bool ReadFileStart(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                   std::string* error, FileKind* kind) {
  *kind = FileKind::kRegular;
  // Directories are sorted out first because CreateFileA without backup semantics refuses them,
  // which would look like an ordinary open error. A failed query is passed over: the open then
  // supplies the reason.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *kind = FileKind::kDirectory;
    return false;
  }
  const Handle file(::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(LastSystemError());
    return false;
  }
  switch (::GetFileType(file.Get())) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      *kind = FileKind::kPipe;
      return false;
    case FILE_TYPE_CHAR:
      *kind = FileKind::kDevice;
      return false;
    default:
      *kind = FileKind::kOther;
      return false;
  }
  // ReadFile writes straight into the vector, so it needs its full size beforehand. It is cut to
  // the bytes received only on success; after a failed read its contents mean nothing.
  bytes->resize(limit);
  size_t got = 0;
  while (got < limit) {
    DWORD read = 0;
    if (!::ReadFile(file.Get(), bytes->data() + got, static_cast<DWORD>(limit - got), &read,
                    nullptr)) {
      *error = SystemErrorText(LastSystemError());
      return false;
    }
    if (read == 0)
      break;
    got += read;
  }
  bytes->resize(got);
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  const auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // No access rights are needed to read a file's identity; the flag lets a directory open.
    const Handle file(::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Get() != INVALID_HANDLE_VALUE &&
           ::GetFileInformationByHandle(file.Get(), info) != FALSE;
  };
  // A file index is unique only within its volume, so the serial number is compared too. Paths
  // that cannot be opened are never the same file, even when both strings are equal.
  return identify(a, &first) && identify(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

#else

bool PathExists(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself, so a dangling one counts as present; IsDirectory uses stat and
  // follows the link to its target.
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectory(const std::string& path) {
  // The process's umask trims these permissions. A directory that already exists gives false.
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool ChangeDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  // ERANGE means the path did not fit, so the buffer doubles, 4096 to 8192 and so on; any other
  // error ends the search.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/')
    return path;
  std::string absolute = CurrentDirectory();
  if (absolute.empty())
    return path;
  // The root directory already ends in a slash: "/" and "a" give "/a", while "/tmp" and "a" give
  // "/tmp/a". Dots and links in path are left unresolved.
  if (absolute.back() != '/')
    absolute += '/';
  return absolute + path;
}

std::string ExecutableDirectory(const char* argv0) {
  std::string path;
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
  // partial path and is refused. An argv0 without a slash tells no directory, and the result is
  // then empty.
  if (length > 0 && static_cast<size_t>(length) < buffer.size())
    path.assign(buffer.data(), static_cast<size_t>(length));
  else if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr)
    path = argv0;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode))
    return FileKind::kRegular;
  if (S_ISDIR(mode))
    return FileKind::kDirectory;
  if (S_ISFIFO(mode))
    return FileKind::kPipe;
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return FileKind::kDevice;
  if (S_ISSOCK(mode))
    return FileKind::kSocket;
  return FileKind::kOther;
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool ReadFileStart(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                   std::string* error, FileKind* kind) {
  // The kind is asked before opening (a socket cannot be opened at all), and again of
  // what opened, in case the path changed in between. O_NONBLOCK: opening a FIFO for
  // reading would otherwise wait for a writer.
  struct stat info {};
  *kind = ::stat(path.c_str(), &info) == 0 ? KindOf(info.st_mode) : FileKind::kRegular;
  // A failed stat leaves the kind at kRegular, so control goes on to the open, whose failure fills
  // in error. Other kinds return with error untouched.
  if (*kind != FileKind::kRegular)
    return false;
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) {
    *error = SystemErrorText(LastSystemError());
    return false;
  }
  if (::fstat(file.Get(), &info) != 0) {
    *error = SystemErrorText(LastSystemError());
    return false;
  }
  *kind = KindOf(info.st_mode);
  if (*kind != FileKind::kRegular)
    return false;
  bytes->resize(limit);
  size_t got = 0;
  // One read may return less than asked, so only a zero count means the end. With a limit of 10,
  // reads of 4, 3 and 0 bytes leave got at 7. An interrupted read is simply repeated.
  while (got < limit) {
    const ssize_t read = ::read(file.Get(), bytes->data() + got, limit - got);
    if (read < 0 && errno == EINTR)
      continue;
    if (read < 0) {
      *error = SystemErrorText(LastSystemError());
      return false;
    }
    if (read == 0)
      break;
    got += static_cast<size_t>(read);
  }
  bytes->resize(got);
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

#endif

// The switch has no default, so a compiler can warn when a new kind is not handled. kOther leaves
// the switch for the general wording.
const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular:
      return "a regular file";
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kPipe:
      return "a pipe";
    case FileKind::kDevice:
      return "a device";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kOther:
      break;
  }
  return "not a regular file";
}

}  // namespace fmthost
