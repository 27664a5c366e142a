#include "fmthost/directory_walk.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "fmthost/paths.h"

namespace fmthost {
namespace {

// Calls visit with each component of path in turn, runs of separators and "." left out,
// until it answers false or a ".." comes; false when the walk was cut short.
template <typename Visit>
bool ForEachComponent(std::string_view path, Visit visit) {
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end]))
      ++end;
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".")
      continue;
    if (component == ".." || !visit(std::string(component)))
      return false;
  }
  return true;
}

#if defined(_WIN32)

// Windows has no query that refuses reparse points on the way, so each component is
// looked at: a walk of one attribute query per directory.
bool EnterOrMake(std::string& path, const std::string& component) {
  if (!path.empty() && !IsSeparator(path.back()))
    path += '\\';
  path += component;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (::CreateDirectoryA(path.c_str(), nullptr))
      return true;
    // Another program may have made it first; what it made is looked at as usual.
    attributes = ::GetFileAttributesA(path.c_str());
  }
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

void MakeDirectoriesWithoutLinks(const std::string& base, std::string_view below) {
  std::string path = base;
  ForEachComponent(below,
                   [&](const std::string& component) { return EnterOrMake(path, component); });
}

#else

// The directory the walk stands in, held by a descriptor, so that each step is taken from
// the very directory the one before checked, whatever happens to the names above it.
class DirectoryWalk {
 public:
  explicit DirectoryWalk(int fd) : fd_(fd) {}
  ~DirectoryWalk() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;

  int Fd() const { return fd_; }

  // Goes into name, made first when it is missing; false when it is a link or no
  // directory, or cannot be made or entered. O_NOFOLLOW with O_DIRECTORY refuses a link
  // (as no directory), and O_PATH opens a directory that can only be passed through.
  bool Enter(const std::string& name) {
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(fd_, name.c_str(), kFlags);
    if (next < 0 && errno == ENOENT) {
      if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
      next = ::openat(fd_, name.c_str(), kFlags);
    }
    if (next < 0)
      return false;
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = next;
    return true;
  }

 private:
  int fd_;  // AT_FDCWD at first when the walk starts in the current directory
};

// Whether the whole of below is there already as directories reached through no link, in
// one query: the case of every file but the first in a directory. False also when the
// query is not to be had (no openat2), which the walk then answers.
bool AllThereWithoutLinks(int base, std::string_view below) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  const std::string text(below);
  const long fd = ::syscall(SYS_openat2, base, text.c_str(), &how, sizeof(how));
  if (fd < 0)
    return false;
  ::close(static_cast<int>(fd));
  return true;
#else
  (void)base;
  (void)below;
  return false;
#endif
}

}  // namespace

void MakeDirectoriesWithoutLinks(const std::string& base, std::string_view below) {
  DirectoryWalk walk(base.empty() ? AT_FDCWD
                                  : ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (walk.Fd() == -1 || AllThereWithoutLinks(walk.Fd(), below))
    return;
  ForEachComponent(below, [&](const std::string& component) { return walk.Enter(component); });
}

#endif

}  // namespace fmthost
