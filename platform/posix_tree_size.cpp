// MeasureTree for Linux: the size of a directory tree, walked from directory descriptor to
// directory descriptor without following a link, iteratively and only as deep as
// CopyDirectoryTree copies, stopping as soon as the limit is passed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "platform/platform.h"

namespace gzfmt::platform {
namespace {

// The depth CopyDirectoryTree copies to; what lies deeper is not copied, so not counted.
constexpr size_t kMaxDepth = 128;

constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A directory stream, closed when it goes.
class DirectoryStream {
 public:
  DirectoryStream() = default;
  ~DirectoryStream() { Reset(); }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  // Takes the descriptor over, also when the stream cannot be made.
  bool Open(int fd) {
    Reset();
    if (fd < 0)
      return false;
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr)
      ::close(fd);
    return dir_ != nullptr;
  }
  DIR* get() const { return dir_; }
  void Reset() {
    if (dir_ != nullptr)
      ::closedir(std::exchange(dir_, nullptr));
  }

 private:
  DIR* dir_ = nullptr;
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

bool MeasureTree(const char* path, uint64_t entry_cost, uint64_t limit, TreeSize* size) {
  *size = TreeSize{};
  std::array<DirectoryStream, kMaxDepth + 1> levels;
  if (!levels[0].Open(::open(path, kOpenDirectory)))
    return false;
  size_t depth = 1;
  while (depth > 0) {
    DIR* dir = levels[depth - 1].get();
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      levels[--depth].Reset();
      continue;
    }
    if (IsDotOrDotDot(entry->d_name))
      continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    ++size->entries;
    if (S_ISREG(info.st_mode)) {
      const auto bytes = static_cast<uint64_t>(info.st_size);
      size->bytes = bytes > UINT64_MAX - size->bytes ? UINT64_MAX : size->bytes + bytes;
    }
    if (size->Cost(entry_cost) > limit)
      return true;
    if (S_ISDIR(info.st_mode) && depth <= kMaxDepth &&
        levels[depth].Open(::openat(::dirfd(dir), entry->d_name, kOpenDirectory))) {
      ++depth;
    }
  }
  return true;
}

}  // namespace gzfmt::platform
