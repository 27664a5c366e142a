// DirectorySearch: one directory's entries by FindFirstFileA and FindNextFileA, the search
// closed when it goes. Shared by the Windows tree walks.
#pragma once

// The standard headers may have asked for the same already.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <utility>

namespace gzfmt::platform {

class DirectorySearch {
 public:
  DirectorySearch() = default;
  ~DirectorySearch() { Reset(); }
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  // Starts the search of directory (no trailing separator): the first entry in found.
  bool Start(const char* directory, WIN32_FIND_DATAA* found) {
    Reset();
    char pattern[MAX_PATH];
    const size_t length = std::strlen(directory);
    if (length + 3 > sizeof(pattern))
      return false;
    std::memcpy(pattern, directory, length);
    std::memcpy(pattern + length, "\\*", 3);
    handle_ = ::FindFirstFileA(pattern, found);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  // The next entry in found; false at the end (ERROR_NO_MORE_FILES) or on failure.
  bool Next(WIN32_FIND_DATAA* found) { return ::FindNextFileA(handle_, found) != 0; }
  void Reset() {
    if (handle_ != INVALID_HANDLE_VALUE)
      ::FindClose(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace gzfmt::platform
