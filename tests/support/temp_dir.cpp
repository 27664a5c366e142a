#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

namespace gzfmt::testing {

// Test processes run side by side, each counting from 0 and perhaps reading the same
// clock tick (under wine the clock is coarser): the name takes some entropy too, and a
// directory that exists already belongs to another test, so the next name is tried.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device entropy;
  const std::filesystem::path top = std::filesystem::temp_directory_path();
  for (;;) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = top / ("gzfmt-test-" + std::to_string(stamp) + "-" + std::to_string(entropy()) + "-" +
                   std::to_string(counter++));
    if (std::filesystem::create_directory(path_))
      return;
  }
}

TempDir::~TempDir() {
  AllowOwnerEverywhere(path_);
  // With an error code, a failed removal does not throw, which would end the program from a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void AllowOwnerEverywhere(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(top, error)))
    return;
  // This must precede the iterator below, which opens top as it is constructed.
  fs::permissions(top, fs::perms::owner_all, fs::perm_options::add, error);
  // The walk enters a directory only when it moves on from it, by which time the
  // directory has been opened to its owner.
  for (auto it = fs::recursive_directory_iterator(top, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // The status is the link's own, so a link to a directory is skipped and its target keeps its
    // permissions.
    if (fs::is_directory(it->symlink_status(error)))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace gzfmt::testing
