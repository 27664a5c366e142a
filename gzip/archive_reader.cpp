#include "gzip/archive_reader.h"

#include <cstring>

namespace gzfmt::gzip {

using platform::SeekOrigin;

bool ArchiveReader::OpenArchive(const char* path) {
  file_.Close();
  fill_ = 0;
  read_index_ = 0;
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
  return file_.Close();
}

void ArchiveReader::DropCache() {
  if (fill_ == 0)
    return;
  const uint32_t unread = fill_ - read_index_;
  fill_ = 0;
  read_index_ = 0;
  if (unread > 0)
    file_.Seek(SeekOrigin::kCurrent, -static_cast<int64_t>(unread));
}

int32_t ArchiveReader::ReadArchive(void* buffer, int32_t count) {
  if (count <= 0)
    return 0;
  const auto wanted = static_cast<uint32_t>(count);
  if (fill_ > 0 && wanted <= fill_ - read_index_) {
    std::memcpy(buffer, cache_ + read_index_, wanted);
    read_index_ += wanted;
    return count;
  }
  DropCache();
  if (count >= kBypassSize)
    return static_cast<int32_t>(file_.Read(buffer, wanted));

  const uint32_t obtained = file_.Read(cache_, kCacheSize);
  if (obtained == 0)
    return 0;
  const uint32_t delivered = wanted < obtained ? wanted : obtained;
  std::memcpy(buffer, cache_, delivered);
  fill_ = obtained;
  read_index_ = delivered;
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

uint64_t ArchiveReader::SeekArchive(SeekOrigin origin, int64_t distance) {
  DropCache();
  return file_.Seek(origin, distance);
}

}  // namespace gzfmt::gzip
