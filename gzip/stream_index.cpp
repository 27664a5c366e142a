/*
 * Keeps access points in one growable array under a byte budget. A recorder asks Due, then calls
 * Add; when the budget is full, Thin drops half the points and doubles the spacing that Due
 * applies. Before searches by halving, so points must be added in ascending stream order, which
 * Add does not check.
 */
#include "gzip/stream_index.h"

#include <algorithm>
#include <type_traits>

namespace gzfmt::gzip {

static_assert(std::is_trivially_copyable_v<AccessPoint>, "points are moved as bytes");

void StreamIndex::Clear() {
  points_.reset();
  count_ = 0;
  capacity_ = 0;
  spacing_ = first_spacing_;
  failed_ = false;
}

void StreamIndex::SetBudget(size_t bytes) {
  budget_ = bytes;
  // A lone point stays even over budget: thinning would keep it and the loop would never end.
  while (count_ > 1 && count_ * sizeof(AccessPoint) > budget_)
    Thin();
  // The room beyond the budget goes back, so that the points never take more.
  if (capacity_ * sizeof(AccessPoint) > budget_ && count_ < capacity_) {
    if (count_ == 0) {
      points_.reset();
      capacity_ = 0;
    } else if (points_.Resize(count_)) {
      capacity_ = count_;
    }
  }
}

bool StreamIndex::Due(uint64_t stream_offset) const {
  const uint64_t last = count_ == 0 ? 0 : points_.get()[count_ - 1].StreamOffset();
  return !failed_ && stream_offset >= last + spacing_;
}

bool StreamIndex::Add(const AccessPoint& point) {
  if (failed_)
    return false;
  if ((count_ + 1) * sizeof(AccessPoint) > budget_) {
    if (count_ < 2)
      return true;  // no room even for two: the stream goes without points
    Thin();
    // With points at 4, 8 and 12 MiB and one offered at 16, thinning keeps 4 and 12 and the
    // spacing becomes 8, so 16 falls short of 20 and is dropped.
    if (!Due(point.StreamOffset()))
      return true;
  }
  if (count_ == capacity_) {
    // Grown in steps up to what the budget allows, never past it.
    const size_t most = std::max<size_t>(budget_ / sizeof(AccessPoint), 1);
    const size_t wanted = std::min(most, std::max<size_t>(capacity_ * 2, 16));
    if (!points_.Resize(wanted)) {
      // Stays set until Clear, so Due asks for no more points.
      failed_ = true;
      return false;
    }
    capacity_ = wanted;
  }
  points_.get()[count_++] = point;
  return true;
}

void StreamIndex::Thin() {
  AccessPoint* points = points_.get();
  size_t kept = 0;
  for (size_t i = 0; i < count_; i += 2)
    points[kept++] = points[i];
  count_ = kept;
  spacing_ *= 2;
}

const AccessPoint* StreamIndex::Before(uint64_t stream_offset) const {
  const AccessPoint* points = points_.get();
  const AccessPoint* end = points + count_;
  const AccessPoint* after = std::upper_bound(
      points, end, stream_offset,
      [](uint64_t offset, const AccessPoint& point) { return offset < point.StreamOffset(); });
  return after == points ? nullptr : after - 1;
}

}  // namespace gzfmt::gzip
