#include "tar/sparse_map.h"

#include <algorithm>
#include <new>

#include "tar/tar_header.h"

namespace gzfmt::tar {
namespace {

// More digits than this cannot be a 64-bit number, and a line of them cannot be a map.
constexpr uint32_t kDecimalDigitLimit = 20;

// Adds one decimal digit to *value; false when the number no longer fits 64 bits.
bool AddDigit(uint64_t* value, char digit) {
  const auto d = static_cast<uint64_t>(digit - '0');
  if (*value > (UINT64_MAX - d) / 10)
    return false;
  *value = *value * 10 + d;
  return true;
}

// A number field of an old GNU pair: octal, or base-256 where octal would not reach (GNU
// tar writes offsets past 8 GiB so). A negative value is no offset or length.
bool ReadPairNumber(std::span<const uint8_t> field, uint64_t* value) {
  if ((field[0] & kBase256Marker) == 0) {
    *value = ParseOctal(field);
    return true;
  }
  int64_t signed_value = 0;
  if (!ParseBase256(field, &signed_value) || signed_value < 0)
    return false;
  *value = static_cast<uint64_t>(signed_value);
  return true;
}

}  // namespace

void SparseMap::Clear() {
  segments_.reset();
  count_ = 0;
  capacity_ = 0;
}

bool SparseMap::Append(uint64_t offset, uint64_t length) {
  if (count_ == capacity_) {
    if (capacity_ == kSegmentLimit)
      return false;
    const size_t grown = std::min(kSegmentLimit, capacity_ == 0 ? size_t{16} : capacity_ * 2);
    std::unique_ptr<SparseSegment[]> segments(new (std::nothrow) SparseSegment[grown]);
    if (segments == nullptr)
      return false;
    std::copy_n(segments_.get(), count_, segments.get());
    segments_ = std::move(segments);
    capacity_ = grown;
  }
  segments_[count_++] = {offset, length};
  return true;
}

bool SparseMap::Check(uint64_t real_size, uint64_t stored_size) const {
  uint64_t end_of_last = 0;
  uint64_t stored = 0;
  for (const SparseSegment& segment : Segments()) {
    if (segment.offset < end_of_last || segment.length > real_size ||
        segment.offset > real_size - segment.length) {
      return false;
    }
    end_of_last = segment.offset + segment.length;
    // Each length is at most the real size and the pairs do not overlap, so the sum
    // cannot pass the real size either.
    stored += segment.length;
  }
  return stored == stored_size;
}

SparseMapRead ReadOldGnuPairs(std::span<const uint8_t> pairs, uint32_t count, bool is_extended,
                              SparseMap* map) {
  for (uint32_t i = 0; i < count; ++i) {
    const std::span<const uint8_t> pair = pairs.subspan(i * kSparsePairSize, kSparsePairSize);
    const std::span<const uint8_t> offset_field = pair.first(kSparseNumberWidth);
    const std::span<const uint8_t> length_field = pair.subspan(kSparseNumberWidth);
    // An unused pair is all zeros; the rest of the block's pairs are unused too, and the
    // flag alone says whether another block follows.
    if (length_field[0] == 0)
      break;
    uint64_t offset = 0;
    uint64_t length = 0;
    if (!ReadPairNumber(offset_field, &offset) || !ReadPairNumber(length_field, &length) ||
        !map->Append(offset, length)) {
      return SparseMapRead::kMalformed;
    }
  }
  return is_extended ? SparseMapRead::kMore : SparseMapRead::kDone;
}

SparseMapRead SparseNumberReader::Feed(std::span<const uint8_t> bytes, size_t* used) {
  const char separator = form_ == Form::kCommaList ? ',' : '\n';
  for (size_t i = 0; i < bytes.size() && !done_ && !malformed_; ++i) {
    const auto c = static_cast<char>(bytes[i]);
    any_byte_ = true;
    if (c >= '0' && c <= '9') {
      malformed_ = ++digits_ > kDecimalDigitLimit || !AddDigit(&number_, c);
    } else if (c == separator) {
      malformed_ = !TakeNumber();
      done_ = !malformed_ && form_ == Form::kCountedLines && have_count_ && pairs_left_ == 0;
      if (done_ && used != nullptr)
        *used = i + 1;
    } else {
      malformed_ = true;
    }
  }
  return malformed_ ? SparseMapRead::kMalformed
         : done_    ? SparseMapRead::kDone
                    : SparseMapRead::kMore;
}

SparseMapRead SparseNumberReader::Finish() {
  if (form_ == Form::kCountedLines || malformed_)
    return done_ && !malformed_ ? SparseMapRead::kDone : SparseMapRead::kMalformed;
  // A list ends with its last number, where a counted map ends with a newline.
  if (!any_byte_)
    return SparseMapRead::kDone;
  if (!TakeNumber() || have_offset_)
    return SparseMapRead::kMalformed;
  return SparseMapRead::kDone;
}

bool SparseNumberReader::TakeNumber() {
  if (digits_ == 0)
    return false;
  const uint64_t number = number_;
  number_ = 0;
  digits_ = 0;
  if (form_ == Form::kCountedLines && !have_count_) {
    if (number > SparseMap::kSegmentLimit)
      return false;
    have_count_ = true;
    pairs_left_ = number;
    return true;
  }
  if (!have_offset_) {
    offset_ = number;
    have_offset_ = true;
    return true;
  }
  have_offset_ = false;
  --pairs_left_;
  return map_->Append(offset_, number);
}

SparseMapRead ReadSparseMapList(std::string_view text, SparseMap* map) {
  SparseNumberReader reader(SparseNumberReader::Form::kCommaList, map);
  if (reader.Feed({reinterpret_cast<const uint8_t*>(text.data()), text.size()}) ==
      SparseMapRead::kMalformed) {
    return SparseMapRead::kMalformed;
  }
  return reader.Finish();
}

SparseMapRead SparseDataMapReader::ReadBlock(std::span<const uint8_t, kBlockSize> block) {
  ++blocks_;
  // The rest of the block after the last line is padding.
  return numbers_.Feed(block);
}

}  // namespace gzfmt::tar
