// ArchiveReader: every byte of the archive file reaches the plug-in through it. It reads
// through an 8 KiB read-ahead cache, because the decoder asks for one byte at a time.
//
// What the cache holds: while it holds bytes, the file's own position lies at the end of
// the cached bytes, so the logical position (where the next read continues) is the file
// position minus the unread rest of the cache. Every seek, every tell and every read that
// does not fit in the unread rest first moves the file back to the logical position and
// empties the cache, so no stale byte is ever served.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace gzfmt::gzip {

class ArchiveReader {
 public:
  static constexpr uint32_t kCacheSize = 8192;
  // Requests at least this large that the cache cannot serve go straight to the file.
  static constexpr int32_t kBypassSize = 2048;

  ArchiveReader() = default;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive, records its size, rewinds it and marks the header as pending.
  bool OpenArchive(const char* path);
  // True when the system closed the file.
  bool CloseArchive();
  bool IsOpen() const { return file_.IsOpen(); }

  // Delivers up to count bytes (0 for a count of 0 or below, at the end or on failure).
  int32_t ReadArchive(void* buffer, int32_t count);

  // The next byte, 0 to 255, or -1 when none can be read. A byte served from the cache is
  // one compare, one copy and one increment; this is the decoder's hot path.
  int ReadArchiveByte() {
    if (read_index_ < fill_)
      return cache_[read_index_++];
    return ReadArchiveByteSlow();
  }

  // Reads a zero-terminated field into buffer, taking at most limit bytes from the archive
  // and storing at most limit - 1 of them and a zero. True when the field's own zero was
  // consumed (or the input ended); false when the field was cut at the limit and its rest
  // is still in the input.
  bool ReadArchiveString(char* buffer, int32_t limit);

  // The new position, or platform::kSeekFailed.
  uint64_t SeekArchive(platform::SeekOrigin origin, int64_t distance);
  // The logical position; like every seek it empties the cache.
  uint64_t TellArchive() { return SeekArchive(platform::SeekOrigin::kCurrent, 0); }

  uint64_t ArchiveSize() const { return archive_size_; }
  bool HeaderPending() const { return header_pending_; }
  void SetHeaderPending(bool pending) { header_pending_ = pending; }

  // The archive file's own last-write time (UTC).
  bool LastWriteTime(platform::FileTime* time) const { return file_.LastWriteTime(time); }
  // Which file the open archive is, so that no output replaces it.
  bool Identity(platform::FileIdentity* identity) const { return file_.Identity(identity); }

  // Unread bytes in the cache, for callers that take several at once (the decoder's
  // bit input). Consuming them with SkipCached keeps the logical position right.
  uint32_t CachedCount() const { return fill_ - read_index_; }
  const uint8_t* CachedBytes() const { return cache_ + read_index_; }
  void SkipCached(uint32_t count) { read_index_ += count; }

 private:
  int ReadArchiveByteSlow();
  // Moves the file back to the logical position and empties the cache.
  void DropCache();

  platform::ArchiveFile file_;
  uint64_t archive_size_ = 0;
  bool header_pending_ = false;

  // The cache holds bytes exactly when fill_ > 0; read_index_ <= fill_ always.
  uint8_t cache_[kCacheSize] = {};
  uint32_t fill_ = 0;
  uint32_t read_index_ = 0;
};

}  // namespace gzfmt::gzip
