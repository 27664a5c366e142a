// What the fuzz targets share: failing so that libFuzzer keeps the input, and a scratch
// directory of the process's own for the files a target writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

namespace gzfmt::fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// A directory for this process alone, made on first use and removed when it ends.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const char* target) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    for (unsigned attempt = 0;; ++attempt) {
      path_ = base / (std::string(target) + "-" + std::to_string(std::rand()) + "-" +
                      std::to_string(attempt));
      if (std::filesystem::create_directory(path_, error))
        break;
      if (attempt > 100)
        Fail(target, "no scratch directory can be made");
    }
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(path_.parent_path(), ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace gzfmt::fuzz
