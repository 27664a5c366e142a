// MeasureTree for Windows: the size of a directory tree by directory searches, iteratively,
// entering no reparse point (a junction or link is counted as an entry and left), and
// stopping as soon as the limit is passed.
#include <array>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32_directory_search.h"

namespace gzfmt::platform {
namespace {

// The depth CopyDirectoryTree copies to; what lies deeper is not copied, so not counted.
constexpr size_t kMaxDepth = 128;

}  // namespace

bool MeasureTree(const char* path, uint64_t entry_cost, uint64_t limit, TreeSize* size) {
  *size = TreeSize{};
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return false;
  // The directory being searched at each level, as one path: level i ends at ends[i].
  char directory[MAX_PATH];
  std::array<size_t, kMaxDepth + 1> ends{};
  size_t length = std::strlen(path);
  while (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/'))
    --length;
  if (length + 1 > sizeof(directory))
    return false;
  std::memcpy(directory, path, length);
  directory[length] = '\0';

  std::array<DirectorySearch, kMaxDepth + 1> levels;
  WIN32_FIND_DATAA found{};
  if (!levels[0].Start(directory, &found))
    return true;  // nothing in it
  ends[0] = length;
  size_t depth = 1;
  bool have_entry = true;
  while (depth > 0) {
    if (!have_entry) {
      levels[--depth].Reset();
      if (depth > 0) {
        directory[ends[depth - 1]] = '\0';
        have_entry = levels[depth - 1].Next(&found);
      }
      continue;
    }
    if (IsDotOrDotDot(found.cFileName)) {
      have_entry = levels[depth - 1].Next(&found);
      continue;
    }
    ++size->entries;
    const bool is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool is_reparse_point = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!is_directory) {
      const uint64_t bytes = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
      size->bytes = bytes > UINT64_MAX - size->bytes ? UINT64_MAX : size->bytes + bytes;
    }
    if (size->Cost(entry_cost) > limit)
      return true;
    const size_t name_length = std::strlen(found.cFileName);
    const size_t end = ends[depth - 1];
    if (is_directory && !is_reparse_point && depth <= kMaxDepth &&
        end + 1 + name_length + 1 <= sizeof(directory)) {
      directory[end] = '\\';
      std::memcpy(directory + end + 1, found.cFileName, name_length + 1);
      ends[depth] = end + 1 + name_length;
      if (levels[depth].Start(directory, &found)) {
        ++depth;
        continue;  // found holds the child's first entry
      }
      directory[end] = '\0';
    }
    have_entry = levels[depth - 1].Next(&found);
  }
  return true;
}

}  // namespace gzfmt::platform
