// StreamIndex: places in a compressed tar's decoded stream where a fresh decoder can
// start, so that an extraction after a listing decodes only around the entries it needs.
// The listing's own decoding saves a point at a block boundary about every Spacing()
// decoded bytes; each point holds the decoder's state there (input bit position and the
// 32 KiB before it), where its gzip member's data begins, and the member's running CRC
// over the bytes delivered before it, so that a stretch decoded from one point to the
// next can be checked against what the listing saw.
//
// Points lie inside members: a stream of several members is resumed inside the member a
// point belongs to, and the stream goes on into the next member as it does when it
// decodes from the start. The points share a memory cap with whatever else the owner
// keeps beside them (SetBudget): when they outgrow it, every other point goes and the
// spacing doubles, so the index covers any stream in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "deflate/block_boundary.h"
#include "platform/heap_block.h"

namespace gzfmt::gzip {

struct AccessPoint {
  // The decoder's state at the boundary; its input offset counts from member_data_start.
  deflate::BlockBoundary boundary;
  uint64_t member_data_start = 0;      // archive offset of the member's DEFLATE data
  uint64_t decoded_before_member = 0;  // decoded bytes of the members in front of it
  // The member's running CRC-32 over its first checked_size bytes. The bytes between
  // those and the boundary (fewer than 32 KiB) are the tail of the boundary's history.
  uint64_t checked_size = 0;
  uint32_t crc = 0;

  // The decoded offset of the boundary in the whole stream.
  uint64_t StreamOffset() const { return decoded_before_member + boundary.output_offset; }
  uint64_t CheckedOffset() const { return decoded_before_member + checked_size; }
};

class StreamIndex {
 public:
  static constexpr uint64_t kFirstSpacing = uint64_t{4} << 20;

  StreamIndex() = default;
  StreamIndex(const StreamIndex&) = delete;
  StreamIndex& operator=(const StreamIndex&) = delete;

  // Drops every point and releases their memory; the spacing starts over.
  void Clear();
  // The spacing that Clear starts from (kFirstSpacing unless a test wants many points of
  // a small stream); takes effect at the next Clear.
  void SetFirstSpacing(uint64_t bytes) { first_spacing_ = bytes; }
  // The most bytes the points may take; thins them at once when they take more.
  void SetBudget(size_t bytes);
  // Whether the stream, having decoded up to stream_offset, is due for its next point.
  bool Due(uint64_t stream_offset) const;
  // Adds a point behind the last one, thinning first when it would not fit the budget.
  // False when no memory was found: the index is then incomplete (Failed).
  bool Add(const AccessPoint& point);
  bool Failed() const { return failed_; }

  std::span<const AccessPoint> Points() const { return {points_.get(), count_}; }
  uint64_t Spacing() const { return spacing_; }
  size_t Bytes() const { return capacity_ * sizeof(AccessPoint); }
  // The last point at or before stream_offset, or null.
  const AccessPoint* Before(uint64_t stream_offset) const;

 private:
  // Keeps every other point (the first, the third, ...) and doubles the spacing.
  void Thin();

  platform::HeapBlock<AccessPoint> points_;
  size_t count_ = 0;
  size_t capacity_ = 0;
  size_t budget_ = 0;
  uint64_t first_spacing_ = kFirstSpacing;
  uint64_t spacing_ = kFirstSpacing;
  bool failed_ = false;
};

}  // namespace gzfmt::gzip
