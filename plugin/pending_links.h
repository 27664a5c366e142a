// PendingLinks: the hard and symbolic link entries of one tar pass, kept until the whole
// archive has been read, because a link's target may come later in the archive than the
// link itself. Records follow in archive order, each one byte that says whether the target
// is whole (kTargetWhole) or was cut to the room a name has (kTargetCut), then the target
// text and the link path, each ended by a zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace gzfmt::plugin {

// The first byte of a record.
inline constexpr char kTargetWhole = 'W';
inline constexpr char kTargetCut = 'C';

// One record as the reader gives it.
struct PendingLink {
  const char* target = "";
  const char* link_path = "";
  // False when the archive's target was longer than a name may be and target holds only
  // its start: then it is not the target the archive names and must not be looked up.
  bool target_whole = true;
};

class PendingLinks {
 public:
  // The most the list may hold. Each link costs at most two names, but a small archive
  // can decode to millions of link headers; past this the list stops growing rather
  // than take all memory.
  static constexpr size_t kMaxBytes = size_t{64} << 20;

  PendingLinks() = default;
  PendingLinks(const PendingLinks&) = delete;
  PendingLinks& operator=(const PendingLinks&) = delete;

  // Adds one record; false when the list cannot grow (nothing was added).
  bool Append(const char* target, const char* link_path, bool target_whole = true);
  // The records, back to back.
  std::span<const char> Records() const { return {data_.get(), size_}; }
  bool Empty() const { return size_ == 0; }
  // Releases the memory; the list is empty afterwards.
  void Release();

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Walks the records of a list: each call gives the next record, or false after the last
// one. A record cut short (no zero byte before the end) ends the walk.
class PendingLinkReader {
 public:
  explicit PendingLinkReader(std::span<const char> records) : records_(records) {}
  bool Next(PendingLink* link);

 private:
  std::span<const char> records_;
  size_t offset_ = 0;
};

}  // namespace gzfmt::plugin
