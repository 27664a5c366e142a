/*
 * Packs links into one growing buffer and reads them back in order. The reader finds each text by
 * its zero byte and hands out pointers into the buffer, not copies. They dangle once Append moves
 * the buffer or Release frees it.
 */
#include "plugin/pending_links.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gzfmt::plugin {

bool PendingLinks::Append(const char* target, const char* link_path, bool target_whole) {
  const size_t target_size = std::strlen(target) + 1;
  const size_t path_size = std::strlen(link_path) + 1;
  const size_t record_size = 1 + target_size + path_size;
  // size_ never exceeds kMaxBytes, so the subtraction cannot wrap; this also keeps wanted below
  // large enough for the record. Target "f" with path "a" takes 1 + 2 + 2 = 5 bytes.
  if (record_size > kMaxBytes - size_)
    return false;
  if (record_size > capacity_ - size_) {
    // Doubling keeps the cost of many links linear; the list is released after the pass.
    const size_t wanted = std::min(std::max(size_ + record_size, capacity_ * 2), kMaxBytes);
    std::unique_ptr<char[]> grown(new (std::nothrow) char[wanted]);
    if (grown == nullptr)
      return false;
    if (size_ > 0)
      std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = wanted;
  }
  char* record = data_.get() + size_;
  record[0] = target_whole ? kTargetWhole : kTargetCut;
  std::memcpy(record + 1, target, target_size);
  std::memcpy(record + 1 + target_size, link_path, path_size);
  size_ += record_size;
  return true;
}

void PendingLinks::Release() {
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

bool PendingLinkReader::Next(PendingLink* link) {
  if (offset_ >= records_.size())
    return false;
  // Any byte but kTargetCut counts as whole.
  const bool target_whole = records_[offset_] != kTargetCut;
  const char* texts[2] = {};
  size_t offset = offset_ + 1;
  for (const char*& text : texts) {
    const void* end = offset < records_.size()
                          ? std::memchr(records_.data() + offset, '\0', records_.size() - offset)
                          : nullptr;
    if (end == nullptr)
      return false;
    text = records_.data() + offset;
    offset = static_cast<size_t>(static_cast<const char*>(end) - records_.data()) + 1;
  }
  // Moved only once both texts are found, so a cut record leaves link untouched and later calls
  // fail again.
  offset_ = offset;
  link->target = texts[0];
  link->link_path = texts[1];
  link->target_whole = target_whole;
  return true;
}

}  // namespace gzfmt::plugin
