// The operating-system layer: what the plug-in needs of files, directories and times, in
// its own words (names chosen not to collide with the Win32 macros). win32.cpp implements it with
// the Win32 calls, posix.cpp for Linux. Both take '\' and '/' as separators. Nothing here throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>

namespace gzfmt::platform {

// A FILETIME: 100-nanosecond ticks since 1601-01-01 (UTC, or local where named so).
using FileTime = uint64_t;

// Ticks from 1601-01-01 to 1970-01-01.
inline constexpr FileTime kUnixEpochAsFileTime = 116444736000000000ULL;
inline constexpr FileTime kTicksPerSecond = 10000000ULL;

enum class SeekOrigin { kStart, kCurrent, kEnd };

// Result of a failed seek: all bits set.
inline constexpr uint64_t kSeekFailed = ~0ULL;

// The archive, open for reading only: shared with readers and writers, opened only if it
// exists, read sequentially. Move-only; closes itself when destroyed.
class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile() { Close(); }
  ArchiveFile(ArchiveFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  ArchiveFile& operator=(ArchiveFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  bool Open(const char* path);
  bool IsOpen() const;
  // True when the system closed the file; false when none was open or closing failed.
  bool Close();
  // Reads up to count bytes; the number obtained, 0 at the end or on failure.
  uint32_t Read(void* buffer, uint32_t count);
  // The new position, or kSeekFailed.
  uint64_t Seek(SeekOrigin origin, int64_t distance);
  // The file's own last-write time (UTC); false when it cannot be had.
  bool LastWriteTime(FileTime* time) const;

 private:
  // A file descriptor or a HANDLE; -1 is neither a valid descriptor nor a valid handle.
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
};

// An output file: a buffered stream opened for writing in byte mode, created or
// truncated. Opening never waits: an existing path that is not a regular file is refused
// where the system could block on it. Move-only; closes itself when destroyed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Close(); }
  OutputFile(OutputFile&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
  OutputFile& operator=(OutputFile&& other) noexcept {
    if (this != &other) {
      Close();
      stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const char* path);
  bool IsOpen() const { return stream_ != nullptr; }
  bool IsCharacterDevice() const;
  // The number of bytes written.
  size_t Write(const void* data, size_t count);
  bool Flush();
  // Flushes, then sets the last-write time alone, so that the closed file shows it.
  bool SetLastWriteTime(FileTime utc);
  // True when every byte reached the file and it closed.
  bool Close();

 private:
  std::FILE* stream_ = nullptr;
};

// Creates the last component of path only; false when that fails, an existing
// directory included.
bool MakeDirectory(const char* path);
bool RemoveFile(const char* path);

// Time conversions with Windows semantics. DOS date-times are packed: date in the high
// 16 bits, time in the low 16, two-second resolution, 1980-01-01 to 2107-12-31; values
// outside that range are refused.
bool FileTimeToLocalFileTime(FileTime utc, FileTime* local);
bool LocalFileTimeToFileTime(FileTime local, FileTime* utc);
bool FileTimeToDosDateTime(FileTime time, uint32_t* packed);
bool DosDateTimeToFileTime(uint32_t packed, FileTime* time);

}  // namespace gzfmt::platform
