// What the Linux tree walks (posix_tree_copy.cpp, posix_tree_size.cpp) share: an owned
// file descriptor, an owned directory stream, how they open a directory, and how deep
// they go. Internal to the platform layer.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <utility>

namespace gzfmt::platform {

// Directories deeper than this below the walk's root are left out: the copy leaves them
// behind (and is incomplete), so the measure does not count them. Each level of a copy
// holds two descriptors open.
inline constexpr size_t kMaxTreeDepth = 128;

// A directory opened this way is never reached through a link at its own name.
inline constexpr int kOpenDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether a directory entry's name is "." or "..", which every walk passes over.
inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A file descriptor, closed when it goes. Move-only.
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

// A directory stream; it owns the descriptor it was opened on, and closes both when it
// goes.
class DirectoryStream {
 public:
  DirectoryStream() = default;
  ~DirectoryStream() { Reset(); }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  // Takes the descriptor over, also when the stream cannot be made (it is closed then).
  bool Open(UniqueFd fd) {
    Reset();
    if (!fd.valid())
      return false;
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

}  // namespace gzfmt::platform
