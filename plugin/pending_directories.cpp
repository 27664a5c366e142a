#include "plugin/pending_directories.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/records.h"
#include "plugin/item_time.h"
#include "plugin/output_names.h"

namespace gzfmt::plugin {
namespace {

// A record's fields, at their offsets from its start.
constexpr size_t kTimeOffset = 0;
constexpr size_t kBitsOffset = 4;
constexpr size_t kDepthOffset = 6;
constexpr size_t kPathOffset = 8;

// Offsets are kept in 32 bits.
static_assert(PendingDirectories::kMaxBytes <= UINT32_MAX);

uint16_t LoadU16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
void StoreU16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

// Makes room for `wanted` elements in a buffer of which `used` are in use, doubling so
// that the cost of many records stays linear, but to no more than `limit` elements (at
// least `wanted`); false when the memory cannot be had.
template <typename T>
bool Reserve(std::unique_ptr<T[]>& data, size_t& capacity, size_t used, size_t wanted,
             size_t limit) {
  if (wanted <= capacity)
    return true;
  const size_t grown_capacity = std::max(wanted, std::min(capacity * 2, limit));
  std::unique_ptr<T[]> grown(new (std::nothrow) T[grown_capacity]);
  if (grown == nullptr)
    return false;
  if (used > 0)
    std::memcpy(grown.get(), data.get(), used * sizeof(T));
  data = std::move(grown);
  capacity = grown_capacity;
  return true;
}

}  // namespace

uint32_t PendingDirectories::Depth(const char* path) {
  uint32_t depth = 0;
  const char* component = path;
  for (const char* p = path;; ++p) {
    if (*p != '\0' && !IsPathSeparator(*p))
      continue;
    const auto length = static_cast<size_t>(p - component);
    if (length > 0 && !(length == 1 && component[0] == '.'))
      ++depth;
    if (*p == '\0')
      return depth;
    component = p + 1;
  }
}

bool PendingDirectories::Append(const char* path, uint32_t dos_time,
                                platform::PermissionBits bits) {
  const uint32_t depth = Depth(path);
  if (depth == 0)
    return true;
  const size_t record_size = kPathOffset + std::strlen(path) + 1;
  // What the records and the index would take with this one, against the limit; neither
  // can overflow, as both are bounded by it.
  const size_t index_bytes = (count_ + 1) * sizeof(uint32_t);
  if (index_bytes > max_bytes_ || record_size > max_bytes_ - index_bytes ||
      size_ > max_bytes_ - index_bytes - record_size) {
    return false;
  }
  if (!Reserve(records_, capacity_, size_, size_ + record_size, max_bytes_) ||
      !Reserve(offsets_, offsets_capacity_, count_, count_ + 1, max_bytes_ / sizeof(uint32_t))) {
    return false;
  }
  uint8_t* record = records_.get() + size_;
  host::StoreU32(record, kTimeOffset, dos_time);
  StoreU16(record + kBitsOffset, bits & platform::kPermissionBits);
  // A name has fewer than 1024 bytes, so fewer components.
  StoreU16(record + kDepthOffset, std::min<uint32_t>(depth, 0xFFFF));
  std::memcpy(record + kPathOffset, path, record_size - kPathOffset);
  offsets_[count_++] = static_cast<uint32_t>(size_);
  size_ += record_size;
  return true;
}

PendingDirectory PendingDirectories::At(size_t index) const {
  const uint8_t* record = records_.get() + offsets_[index];
  PendingDirectory directory;
  directory.path = reinterpret_cast<const char*>(record + kPathOffset);
  directory.dos_time = host::LoadU32(record, kTimeOffset);
  directory.bits = LoadU16(record + kBitsOffset);
  return directory;
}

void PendingDirectories::OrderDeepestFirst() {
  const uint8_t* records = records_.get();
  // Offsets grow with archive order, so they break ties between equal depths.
  std::sort(offsets_.get(), offsets_.get() + count_, [records](uint32_t a, uint32_t b) {
    const uint16_t depth_a = LoadU16(records + a + kDepthOffset);
    const uint16_t depth_b = LoadU16(records + b + kDepthOffset);
    return depth_a != depth_b ? depth_a > depth_b : a < b;
  });
}

void PendingDirectories::Release() {
  records_.reset();
  offsets_.reset();
  size_ = 0;
  capacity_ = 0;
  count_ = 0;
  offsets_capacity_ = 0;
}

void StampDirectories(const PendingDirectories& directories, StampStage stage) {
  constexpr platform::PermissionBits kOwnerAll = 0700;
  for (size_t i = 0; i < directories.Count(); ++i) {
    const PendingDirectory directory = directories.At(i);
    platform::DirectoryStamp stamp;
    if (!UtcOfDosDateTime(directory.dos_time, &stamp.last_write))
      continue;
    stamp.bits = directory.bits;
    stamp.sets_bits = stage == StampStage::kFinal || (directory.bits & kOwnerAll) == kOwnerAll;
    platform::StampDirectory(directory.path, stamp);
  }
}

}  // namespace gzfmt::plugin
