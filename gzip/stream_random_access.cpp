// The decoded stream's random access: access points recorded while a listing decodes,
// the stream taken up again at one of them, every stretch from there checked against the
// CRC the listing saw at its end, and stretches that workers decoded ahead taken in turn.
#include "gzip/decoded_stream.h"

#include <algorithm>

namespace gzfmt::gzip {

void DecodedStream::RecordPoint() {
  if (recorder_ == nullptr || !recorder_->Due(decoded_before_member_ + member_size_))
    return;
  AccessPoint point;
  if (!inflater_.SaveBoundary(&point.boundary))
    return;
  // The bytes decoded but not yet delivered are checked from the boundary's history;
  // when more wait than it holds, the next boundary will do.
  if (point.boundary.output_offset - member_size_ > deflate::kMaxDistance)
    return;
  point.member_data_start = member_data_start_;
  point.decoded_before_member = decoded_before_member_;
  point.checked_size = member_size_;
  point.crc = crc_;
  recorder_->Add(point);
}

bool DecodedStream::ResumeAt(const AccessPoint& point, const StreamIndex& index) {
  const uint64_t at = point.member_data_start + point.boundary.input_offset;
  if (reader_.SeekArchive(platform::SeekOrigin::kStart, static_cast<int64_t>(at)) != at)
    return false;
  reader_.SetHeaderPending(false);
  ReleaseBuffer();
  fill_ = 0;
  inflater_.ClearInputFailed();
  inflater_.ResumeAt(point.boundary);
  ended_ = false;
  buffer_failed_ = false;
  decode_failed_ = false;
  tar_mode_ = true;
  header_damaged_ = false;
  ended_after_last_member_ = false;
  member_data_start_ = point.member_data_start;
  decoded_before_member_ = point.decoded_before_member;
  member_size_ = point.boundary.output_offset;
  position_ = point.StreamOffset();
  begun_at_ = position_;
  // The CRC at the boundary: the listing's, over the bytes it had delivered, and the
  // rest from the history.
  const auto gap = static_cast<uint32_t>(point.boundary.output_offset - point.checked_size);
  crc_ = point.crc;
  if (gap > 0)
    crc_ = host_.UpdateCrc(crc_, point.boundary.history.data() + deflate::kMaxDistance - gap, gap);
  CheckAgainst(index);
  if (prefetch_ != nullptr)
    at_point_ = static_cast<size_t>(&point - index.Points().data());
  return true;
}

void DecodedStream::ExpectReadsUpTo(uint64_t end) {
  if (prefetch_ == nullptr || checks_ == nullptr || end <= position_)
    return;
  // The stretch after the one that holds end's last byte too: the check of that one's end
  // reads into it (its last bytes wait in the chunk until more come), and an entry that
  // begins just behind lies there.
  const AccessPoint* last = checks_->Before(end - 1);
  if (last != nullptr)
    prefetch_->ExpectThrough(static_cast<size_t>(last - checks_->Points().data()) + 1);
}

void DecodedStream::CheckAgainst(const StreamIndex& index) {
  checks_ = &index;
  next_check_ = 0;
  at_point_ = kNoPoint;
  ArmNextCheck();
}

void DecodedStream::NoteAccessPoint() {
  if (prefetch_ == nullptr || checks_ == nullptr)
    return;
  // The point the decoder reached may have been checked already (its CRC is taken where
  // its bytes were delivered, up to 32 KiB before it) or be the next one due.
  const std::span<const AccessPoint> points = checks_->Points();
  const uint64_t output = inflater_.OutputOffset();
  for (size_t k = next_check_ > 0 ? next_check_ - 1 : 0; k <= next_check_ && k < points.size();
       ++k) {
    if (points[k].member_data_start == member_data_start_ &&
        points[k].boundary.output_offset == output) {
      at_point_ = k;
      return;
    }
  }
}

bool DecodedStream::TakePrefetched() {
  const size_t point = at_point_;
  at_point_ = kNoPoint;
  // The host is asked here, as the decoder would ask it at its hand-overs; after a cancel
  // the decoder goes on from the point itself and stops at its first hand-over.
  if (host_.IsCancelled()) {
    prefetch_->Stop();
    return false;
  }
  StretchPrefetch::Stretch stretch;
  if (!prefetch_->Take(point, &stretch))
    return false;
  // The bytes in front of the point that still wait in the window come first.
  inflater_.InflateFinish(*this);
  if (ended_) {
    prefetch_->Done(point);
    return true;
  }
  // The archive stands behind the stretch, as if it had been decoded here.
  if (reader_.SeekArchive(platform::SeekOrigin::kStart, static_cast<int64_t>(stretch.end_input)) !=
      stretch.end_input) {
    prefetch_->Done(point);
    stretch_damaged_ = true;
    ended_ = true;
    return true;
  }
  lent_ = stretch;
  lent_point_ = point;
  lent_delivered_ = 0;
  lending_ = true;
  return true;
}

void DecodedStream::DeliverLent() {
  // A piece at a time, as the tar layer asks for more: the buffer stays small enough to
  // stay in the processor's cache, rather than taking the whole stretch at once.
  const uint32_t piece = std::min(kLentPiece, lent_.size - lent_delivered_);
  const uint64_t delivered = delivered_;
  PutWindowBytes(lent_.bytes + lent_delivered_, piece);
  lent_delivered_ += piece;
  prefetched_ += delivered_ - delivered;
  if (ended_) {
    ReturnLent();
    return;
  }
  if (lent_delivered_ < lent_.size)
    return;
  const size_t point = lent_point_;
  const bool ends_member = lent_.ends_member;
  ReturnLent();
  if (ends_member) {
    FlushChunk();
    ended_ = !GoOnAfterMember();
    return;
  }
  inflater_.ClearInputFailed();
  inflater_.ResumeAt(checks_->Points()[point + 1].boundary);
  at_point_ = point + 1;
}

void DecodedStream::ReturnLent() {
  if (!lending_)
    return;
  lending_ = false;
  if (prefetch_ != nullptr)
    prefetch_->Done(lent_point_);
}

bool DecodedStream::FinishStretch() {
  // A stream that served nothing since it started or resumed has begun no stretch.
  if (checks_ != nullptr && position_ > begun_at_) {
    const size_t check = next_check_;
    const uint64_t member = member_data_start_;
    while (!ended_ && !stretch_damaged_ && next_check_ == check && member_data_start_ == member) {
      bool error = false;
      if (ReadStream(scratch_, kScratchSize, &error) == 0 || error)
        break;
    }
  }
  return !stretch_damaged_ && members_matched_ && !decode_failed_;
}

}  // namespace gzfmt::gzip
