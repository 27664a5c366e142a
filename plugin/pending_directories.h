// PendingDirectories: the directories a tar pass made from its entries, kept until the end
// of the pass, when each gets its entry's time and (on Linux) permission bits. Set any
// earlier, the time would move again as the entries inside are written, and a directory
// without write permission for its owner would refuse them. Records follow in archive
// order: the packed DOS date-time (4 bytes), the bits (2), the depth (2), all little
// endian, then the path and a zero byte; beside them an index of their offsets gives the
// order in which they are stamped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace gzfmt::plugin {

// One record as the list gives it.
struct PendingDirectory {
  const char* path = "";
  uint32_t dos_time = 0;
  platform::PermissionBits bits = 0;
};

class PendingDirectories {
 public:
  // The most the records and their index may take together. A small archive can decode
  // to millions of directory entries; past this the list stops growing rather than take
  // all memory, as the list of links does. Their buffers grow by doubling, each to this
  // at most, so the list never holds more than the link list's 64 MiB.
  static constexpr size_t kMaxBytes = size_t{32} << 20;

  PendingDirectories() = default;
  // A list that holds at most max_bytes instead: tests reach the limit with few entries.
  explicit PendingDirectories(size_t max_bytes) : max_bytes_(max_bytes) {}
  PendingDirectories(const PendingDirectories&) = delete;
  PendingDirectories& operator=(const PendingDirectories&) = delete;

  // Keeps a directory with the time and the bits it is to get. A path that names the
  // destination itself (only "." and empty components) is not kept: that directory is
  // the host's, not the archive's. False when the list cannot grow (nothing was added).
  bool Append(const char* path, uint32_t dos_time, platform::PermissionBits bits);
  bool Empty() const { return count_ == 0; }
  size_t Count() const { return count_; }
  // The record at index, in archive order until OrderDeepestFirst.
  PendingDirectory At(size_t index) const;
  // Orders the records deepest first, so that no directory is made unreachable (or read
  // only) before those inside it are stamped; records of the same depth stay in archive
  // order, so that of a directory stored twice the later entry has the last word.
  void OrderDeepestFirst();
  // Releases the memory; the list is empty afterwards.
  void Release();

  // How many components that lead somewhere a path has: "a\\.\\b/" has two.
  static uint32_t Depth(const char* path);

 private:
  size_t max_bytes_ = kMaxBytes;
  std::unique_ptr<uint8_t[]> records_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::unique_ptr<uint32_t[]> offsets_;
  size_t count_ = 0;
  size_t offsets_capacity_ = 0;
};

// When the kept directories are stamped. Before the link copies (which run only when the
// pass has links), a directory copy is to find its source as the pass leaves it: each
// directory gets its time, and its bits only when they let the owner read, write and
// enter it, since a copy may yet write inside. At the end every one gets both, again,
// since the copies may have written into them.
enum class StampStage { kBeforeLinks, kFinal };

// Stamps every kept directory, in the list's order; one that cannot be stamped (gone, or
// something else stands there now) is left as it is, without a report: the time and bits
// of a file are not examined either.
void StampDirectories(const PendingDirectories& directories, StampStage stage);

}  // namespace gzfmt::plugin
