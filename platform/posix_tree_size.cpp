// MeasureTree for Linux: the size of a directory tree, walked from directory descriptor to
// directory descriptor without following a link, iteratively and only as deep as
// CopyDirectoryTree copies, stopping as soon as the limit is passed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "platform/platform.h"
#include "platform/posix_directory.h"

namespace gzfmt::platform {
namespace {}  // namespace

bool MeasureTree(const char* path, uint64_t entry_cost, uint64_t limit, TreeSize* size) {
  *size = TreeSize{};
  std::array<DirectoryStream, kMaxTreeDepth + 1> levels;
  if (!levels[0].Open(UniqueFd(::open(path, kOpenDirectory))))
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
    if (S_ISDIR(info.st_mode) && depth <= kMaxTreeDepth &&
        levels[depth].Open(UniqueFd(::openat(::dirfd(dir), entry->d_name, kOpenDirectory)))) {
      ++depth;
    }
  }
  return true;
}

}  // namespace gzfmt::platform
