#include "gzip/archive_reader.h"

#include <cstring>

namespace gzfmt::gzip {

using platform::SeekOrigin;

static_assert(ArchiveReader::kReadAheadSize > ArchiveReader::kCacheSize,
              "a fill moves what is left of the read-ahead down and reads behind it");

bool ArchiveReader::OpenArchive(const char* path) {
  file_.Close();
  fill_ = 0;
  read_index_ = 0;
  end_ = 0;
  position_known_ = false;
  identity_known_ = false;
  if (!file_.Open(path))
    return false;
  archive_size_ = SeekArchive(SeekOrigin::kEnd, 0);
  SeekArchive(SeekOrigin::kStart, 0);
  header_pending_ = true;
  return true;
}

bool ArchiveReader::CloseArchive() {
  fill_ = 0;
  read_index_ = 0;
  end_ = 0;
  position_known_ = false;
  identity_known_ = false;
  return file_.Close();
}

bool ArchiveReader::Identity(platform::FileIdentity* identity) const {
  if (!identity_known_)
    identity_known_ = file_.Identity(&identity_);
  if (identity_known_)
    *identity = identity_;
  return identity_known_;
}

uint64_t ArchiveReader::SeekFile(SeekOrigin origin, int64_t distance) {
  fill_ = 0;
  read_index_ = 0;
  end_ = 0;
  const uint64_t position = file_.Seek(origin, distance);
  position_known_ = position != platform::kSeekFailed;
  file_position_ = position;
  return position;
}

void ArchiveReader::DropReadAhead() {
  const uint32_t unread = end_ - read_index_;
  if (unread > 0)
    SeekFile(SeekOrigin::kCurrent, -static_cast<int64_t>(unread));
  fill_ = 0;
  read_index_ = 0;
  end_ = 0;
}

uint32_t ArchiveReader::FillCache() {
  uint32_t ahead = end_ - read_index_;
  if (ahead < kCacheSize) {
    // Too little read ahead for a whole cache: move it to the front and read behind it,
    // as much as there is room for.
    if (ahead > 0)
      std::memmove(buffer_, buffer_ + read_index_, ahead);
    read_index_ = 0;
    end_ = ahead;
    const uint32_t wanted = kReadAheadSize - ahead;
    const uint32_t obtained = file_.Read(buffer_ + ahead, wanted);
    end_ += obtained;
    file_position_ += obtained;
    // A short read may be the end of the file or a failure; ask the file next time.
    if (obtained < wanted)
      position_known_ = false;
    ahead = end_;
  }
  const uint32_t count = ahead < kCacheSize ? ahead : kCacheSize;
  fill_ = read_index_ + count;
  return count;
}

int32_t ArchiveReader::ReadArchive(void* buffer, int32_t count) {
  if (count <= 0)
    return 0;
  const auto wanted = static_cast<uint32_t>(count);
  if (wanted <= fill_ - read_index_) {
    std::memcpy(buffer, buffer_ + read_index_, wanted);
    read_index_ += wanted;
    return count;
  }
  DropCache();
  if (count >= kBypassSize) {
    // Straight to the caller: what is read ahead first, then the file, the cache empty.
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t ahead = end_ - read_index_;
    const uint32_t taken = wanted < ahead ? wanted : ahead;
    std::memcpy(out, buffer_ + read_index_, taken);
    read_index_ += taken;
    fill_ = read_index_;
    if (taken == wanted)
      return count;
    fill_ = 0;
    read_index_ = 0;
    end_ = 0;
    const uint32_t obtained = file_.Read(out + taken, wanted - taken);
    file_position_ += obtained;
    if (obtained < wanted - taken)
      position_known_ = false;
    return static_cast<int32_t>(taken + obtained);
  }

  const uint32_t obtained = FillCache();
  if (obtained == 0)
    return 0;
  const uint32_t delivered = wanted < obtained ? wanted : obtained;
  std::memcpy(buffer, buffer_ + read_index_, delivered);
  read_index_ += delivered;
  return static_cast<int32_t>(delivered);
}

int ArchiveReader::ReadArchiveByteSlow() {
  uint8_t byte = 0;
  return ReadArchive(&byte, 1) == 1 ? byte : -1;
}

bool ArchiveReader::ReadArchiveString(char* buffer, int32_t limit) {
  char* place = buffer;
  bool terminated = true;
  for (;;) {
    const int byte = ReadArchiveByte();
    if (byte < 0)
      break;
    *place = static_cast<char>(byte);
    if (byte == 0)
      break;
    if (--limit <= 0) {
      terminated = false;
      break;
    }
    ++place;
  }
  *place = '\0';
  return terminated;
}

uint64_t ArchiveReader::TellArchive() {
  DropCache();
  if (position_known_)
    return file_position_ - (end_ - read_index_);
  return SeekArchive(SeekOrigin::kCurrent, 0);
}

// Byte by byte, every step back that would pass the start of the file fails and leaves
// the position at 0 (only the decoder's fillers of a failed input can ask for that); one
// seek to 0 ends up in the same place.
void ArchiveReader::PutBack(uint32_t count) {
  const uint64_t here = TellArchive();
  const uint64_t position = here >= count ? here - count : 0;
  SeekArchive(SeekOrigin::kStart, static_cast<int64_t>(position));
}

uint64_t ArchiveReader::SeekArchive(SeekOrigin origin, int64_t distance) {
  // The file goes back to the logical position first, so that a relative seek, and a
  // failed one, behave as they would without the read-ahead.
  DropReadAhead();
  return SeekFile(origin, distance);
}

}  // namespace gzfmt::gzip
