// A fresh, empty directory per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gzfmt::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The full path of a file in the directory, as a string the plug-in can take.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Creates the directory (and those leading to it) and returns its path, for members
// that name their folders.
inline std::filesystem::path MadeDirectory(const std::filesystem::path& path) {
  std::filesystem::create_directories(path);
  return path;
}

// Makes a directory the current one while it lives, and the earlier one again after:
// extractions write into the current directory.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& dir)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDirectory() { std::filesystem::current_path(saved_); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

// Gives the owner read, write and search permission on top and every directory below it
// (links are not followed), as far as the owner may: an extraction may leave directories
// that take these away (a read-only directory, one of mode 0000), and a walk or removal
// by a user who is not root would stop there.
void AllowOwnerEverywhere(const std::filesystem::path& top);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace gzfmt::testing
