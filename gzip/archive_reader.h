// ArchiveReader: every byte of the archive file reaches the plug-in through it. It reads
// through an 8 KiB read-ahead cache, because the decoder asks for one byte at a time.
//
// What the cache holds: the unread bytes from the logical position (where the next read
// continues) on, at most 8 KiB of them, exactly as if each fill had read 8 KiB from the
// file at the logical position. Every seek, every tell and every read that does not fit
// in the unread rest empties the cache, so no stale byte is ever served, and a fill after
// that starts at the logical position again.
//
// Behind the cache lies a larger read-ahead of bytes that were read from the file but are
// not in the cache (what an emptied cache gave back, what was read beyond the 8 KiB). A
// tell and a fill are served from it without moving the file: the decoder's data path asks
// the position for every 2 KiB of progress, and a seek back and a read again each time
// would cost more than the decoding. What the cache shows (its bytes, its count, where a
// fill ends) is the same as without the read-ahead, so the decoder, which reads the cache
// directly, takes the same steps at the same positions.
//
// It is the decoder's byte source: what the source has buffered is the cache's unread
// part.
#pragma once

#include <cstdint>
#include <span>

#include "deflate/byte_source.h"
#include "platform/platform.h"

namespace gzfmt::gzip {

class ArchiveReader final : public deflate::ByteSource {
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
      return buffer_[read_index_++];
    return ReadArchiveByteSlow();
  }

  // Reads a zero-terminated field into buffer, taking at most limit bytes from the archive
  // and storing at most limit - 1 of them and a zero. True when the field's own zero was
  // consumed (or the input ended); false when the field was cut at the limit and its rest
  // is still in the input.
  bool ReadArchiveString(char* buffer, int32_t limit);

  // The new position, or platform::kSeekFailed.
  uint64_t SeekArchive(platform::SeekOrigin origin, int64_t distance);
  // The logical position; like every seek it empties the cache. It asks the file only
  // when the reader does not know the file's position (after a failed seek or read).
  uint64_t TellArchive();

  uint64_t ArchiveSize() const { return archive_size_; }
  bool HeaderPending() const { return header_pending_; }
  void SetHeaderPending(bool pending) { header_pending_ = pending; }

  // The archive file's own last-write time (UTC).
  bool LastWriteTime(platform::FileTime* time) const { return file_.LastWriteTime(time); }
  // The archive file's own permission bits (Linux).
  bool Permissions(platform::PermissionBits* bits) const { return file_.Permissions(bits); }
  // Which file the open archive is, so that no output replaces it. Asked of the system
  // once per open archive: an open file stays the file it is.
  bool Identity(platform::FileIdentity* identity) const;

  // Unread bytes in the cache, for callers that take several at once (the decoder's
  // bit input). Consuming them with SkipCached keeps the logical position right.
  uint32_t CachedCount() const { return fill_ - read_index_; }
  const uint8_t* CachedBytes() const { return buffer_ + read_index_; }
  void SkipCached(uint32_t count) { read_index_ += count; }

  // --- The decoder's byte source ----------------------------------------------------
  std::span<const uint8_t> Buffered() override { return {CachedBytes(), CachedCount()}; }
  void Consume(uint32_t count) override { SkipCached(count); }
  int ReadByte() override { return ReadArchiveByte(); }
  // One seek back, which empties the cache.
  void PutBack(uint32_t count) override;

  // The read-ahead's size: file reads take up to this much at once.
  static constexpr uint32_t kReadAheadSize = 65536;

 private:
  int ReadArchiveByteSlow();
  // Empties the cache: its unread bytes go back to the read-ahead.
  void DropCache() { fill_ = read_index_; }
  // Fills the cache with up to kCacheSize bytes from the logical position; the count.
  uint32_t FillCache();
  // Forgets the read-ahead, moving the file back to the logical position.
  void DropReadAhead();
  // A seek of the file itself; keeps file_position_ and empties cache and read-ahead.
  uint64_t SeekFile(platform::SeekOrigin origin, int64_t distance);

  platform::ArchiveFile file_;
  uint64_t archive_size_ = 0;
  // The open file's identity, once Identity obtained it; forgotten with the file.
  mutable platform::FileIdentity identity_{};
  mutable bool identity_known_ = false;
  bool header_pending_ = false;

  // The file's own position, while position_known_. It lies at the end of the
  // read-ahead: the logical position is file_position_ - (end_ - read_index_).
  uint64_t file_position_ = 0;
  bool position_known_ = false;

  // buffer_[read_index_, fill_) is the cache's unread part, buffer_[fill_, end_) the rest
  // of the read-ahead; read_index_ <= fill_ <= end_ and fill_ - read_index_ <= kCacheSize
  // always.
  uint8_t buffer_[kReadAheadSize] = {};
  uint32_t fill_ = 0;
  uint32_t read_index_ = 0;
  uint32_t end_ = 0;
};

}  // namespace gzfmt::gzip
