// CopyDirectoryTree for Linux: the shell's copy of a folder, written from what it does.
// The walk goes from directory descriptor to directory descriptor (openat and friends,
// never following a link), so that a link met inside the tree is skipped and cannot lead
// the copy elsewhere. It is iterative and bounded, so a deep tree cannot exhaust the stack.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/path_text.h"
#include "platform/platform.h"

namespace gzfmt::platform {
namespace {

// Directories deeper than this below the source are left out (and the copy reports
// failure): each level holds two descriptors open.
constexpr size_t kMaxDepth = 128;
// Bytes moved per read and write.
constexpr size_t kCopyPiece = 8192;

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0)
      ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

// A directory stream; it owns the descriptor it was opened on.
class UniqueDir {
 public:
  UniqueDir() = default;
  ~UniqueDir() { Reset(); }
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;

  // Takes the descriptor over, also when the stream cannot be made.
  bool Open(UniqueFd fd) {
    Reset();
    dir_ = ::fdopendir(fd.get());
    if (dir_ != nullptr)
      fd.Release();
    return dir_ != nullptr;
  }
  DIR* get() const { return dir_; }
  int fd() const { return ::dirfd(dir_); }
  void Reset() {
    if (dir_ != nullptr)
      ::closedir(std::exchange(dir_, nullptr));
  }

 private:
  DIR* dir_ = nullptr;
};

// One directory of the walk: where its entries are read, and where they are copied to.
struct Level {
  UniqueDir source;
  UniqueFd destination;
};

bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// Copies the regular file name in source_dir to name in destination_dir, bytes and
// last-write time. A link at the destination is replaced, not written through.
bool CopyFileAt(int source_dir, int destination_dir, const char* name) {
  UniqueFd in(
      ::openat(source_dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  struct stat existing {};
  if (::fstatat(destination_dir, name, &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(existing.st_mode) && ::unlinkat(destination_dir, name, 0) != 0) {
    return false;
  }
  UniqueFd out(::openat(
      destination_dir, name,
      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  struct stat written {};
  if (!out.valid() || ::fstat(out.get(), &written) != 0 || !S_ISREG(written.st_mode))
    return false;
  char piece[kCopyPiece];
  for (;;) {
    const ssize_t got = ::read(in.get(), piece, sizeof(piece));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    if (got == 0)
      break;
    if (!WriteAll(out.get(), piece, static_cast<size_t>(got)))
      return false;
  }
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = info.st_mtim;
  return ::futimens(out.get(), times) == 0;
}

// Opens the directory name below parent, making it when missing; an existing directory
// is copied into. A link in its place is not followed.
UniqueFd MakeAndOpenDirectoryAt(int parent, const char* name) {
  if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST)
    return UniqueFd();
  return UniqueFd(::openat(parent, name, kOpenDirectory));
}

// Makes every missing directory of a full path, as the shell does for a destination whose
// parents do not exist yet, and opens the last one. Links further up are the caller's to
// judge and are followed; the last component must be a directory itself.
UniqueFd MakeAndOpenDirectories(char* full_path) {
  for (char* end = full_path + 1; *end != '\0'; ++end) {
    if (*end != '/')
      continue;
    *end = '\0';
    const bool made = ::mkdir(full_path, 0777) == 0 || errno == EEXIST;
    *end = '/';
    if (!made)
      return UniqueFd();
  }
  if (::mkdir(full_path, 0777) != 0 && errno != EEXIST)
    return UniqueFd();
  return UniqueFd(::open(full_path, kOpenDirectory));
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

bool CopyDirectoryTree(const char* source, const char* destination) {
  char source_full[PATH_MAX];
  char target[PATH_MAX];
  if (FullPathName(source, source_full, sizeof(source_full)) == 0)
    return false;
  size_t target_length = FullPathName(destination, target, sizeof(target));
  if (target_length == 0)
    return false;
  // Into an existing directory, the copy goes below it under the source's own name.
  struct stat existing {};
  if (::lstat(target, &existing) == 0 && S_ISDIR(existing.st_mode)) {
    const std::string_view name = path_text::LastComponent(source_full);
    if (name.empty() || target_length + 1 + name.size() >= sizeof(target))
      return false;
    if (target[target_length - 1] != '/')
      target[target_length++] = '/';
    std::memcpy(target + target_length, name.data(), name.size());
    target_length += name.size();
    target[target_length] = '\0';
  }
  if (path_text::IsSameOrBelow(target, source_full, false))
    return false;

  std::array<Level, kMaxDepth + 1> levels;
  if (!levels[0].source.Open(UniqueFd(::open(source_full, kOpenDirectory))))
    return false;
  levels[0].destination = MakeAndOpenDirectories(target);
  struct stat copy_root {};
  if (!levels[0].destination.valid() || ::fstat(levels[0].destination.get(), &copy_root) != 0)
    return false;

  bool complete = true;
  size_t depth = 1;
  while (depth > 0) {
    Level& level = levels[depth - 1];
    errno = 0;
    const dirent* entry = ::readdir(level.source.get());
    if (entry == nullptr) {
      complete = complete && errno == 0;
      level.source.Reset();
      level.destination.Reset();
      --depth;
      continue;
    }
    const char* name = entry->d_name;
    if (IsDotOrDotDot(name))
      continue;
    struct stat info {};
    if (::fstatat(level.source.fd(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      complete = false;
    } else if (S_ISREG(info.st_mode)) {
      complete = CopyFileAt(level.source.fd(), level.destination.get(), name) && complete;
    } else if (S_ISDIR(info.st_mode)) {
      // The copy itself, should it have come to lie inside the source by a route the text
      // comparison cannot see, is not copied again.
      if (info.st_dev == copy_root.st_dev && info.st_ino == copy_root.st_ino)
        continue;
      if (depth > kMaxDepth) {
        complete = false;
        continue;
      }
      Level& below = levels[depth];
      if (!below.source.Open(UniqueFd(::openat(level.source.fd(), name, kOpenDirectory)))) {
        complete = false;
        continue;
      }
      below.destination = MakeAndOpenDirectoryAt(level.destination.get(), name);
      if (!below.destination.valid()) {
        below.source.Reset();
        complete = false;
        continue;
      }
      ++depth;
    }
    // Symbolic links, devices, FIFOs and sockets are not copied.
  }
  return complete;
}

}  // namespace gzfmt::platform
