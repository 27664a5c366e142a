#include "gzip/decoded_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/records.h"

namespace gzfmt::gzip {

bool DecodedStream::PutWindowBytes(const uint8_t* window, uint32_t count) {
  while (count > 0) {
    // A whole chunk needs no copy while nothing waits before it.
    if (fill_ == 0 && count >= kChunkSize) {
      DeliverChunk(window, kChunkSize);
      window += kChunkSize;
      count -= kChunkSize;
      continue;
    }
    const uint32_t piece = std::min(count, kChunkSize - fill_);
    std::memcpy(chunk_ + fill_, window, piece);
    fill_ += piece;
    window += piece;
    count -= piece;
    if (fill_ == kChunkSize)
      FlushChunk();
  }
  return !buffer_failed_ && !stretch_damaged_;
}

void DecodedStream::FlushChunk() {
  if (fill_ == 0)
    return;
  DeliverChunk(chunk_, fill_);
  fill_ = 0;
}

void DecodedStream::DeliverChunk(const uint8_t* bytes, uint32_t size) {
  // A stream whose buffer could not grow takes nothing more: the decoder stops at its
  // next hand-over, and what it delivers up to there is dropped here.
  if (buffer_failed_ || stretch_damaged_)
    return;
  UpdateCheckedCrc(bytes, size);
  if (stretch_damaged_) {
    // What the listing saw here was other bytes: nothing of them is served.
    ended_ = true;
    return;
  }
  member_size_ += size;
  delivered_ += size;
  if (tar_mode_) {
    if (!AppendChunk(bytes, size)) {
      host_.ShowError(host::ErrorCode::kOutOfMemory);
      buffer_failed_ = true;
      ended_ = true;
      return;
    }
  } else if (output_ != nullptr) {
    // A failed write shows when the output is closed.
    output_->Write(bytes, size);
  }

  // Progress counts compressed input: where the archive stands, of its size.
  // A stream checked against an index may have jumped back to a point: its reports keep
  // to the highest position shown.
  uint64_t position = reader_.TellArchive();
  if (checks_ != nullptr) {
    position = std::max(position, progress_floor_);
    progress_floor_ = position;
  }
  const uint64_t size_of_archive = reader_.ArchiveSize();
  host_.ShowProgress(static_cast<uint32_t>(position / 1024),
                     static_cast<uint32_t>(size_of_archive / 1024));
  host_.ShowProgress64(position, size_of_archive);
  if (!tar_mode_)
    host_.ReceiveData(bytes, static_cast<int32_t>(size));
}

bool DecodedStream::AppendChunk(const uint8_t* bytes, uint32_t size) {
  // Consumed bytes go before the buffer grows, so that growth is for unread bytes only.
  if (size > capacity_ - held_ && read_offset_ > 0)
    Compact();
  if (size > capacity_ - held_) {
    if (size > held_limit_ - held_)
      return false;
    // Grow by a quarter of what is held plus the chunk, so that a long block costs few
    // moves; the cap keeps the sum inside 32 bits. realloc may extend the block where it
    // is (large blocks are remapped rather than copied on Linux), so growing to the cap
    // does not briefly cost the old and the new block side by side.
    const uint32_t wanted = std::min(held_ + held_ / 4 + size, held_limit_);
    if (!data_.Resize(wanted))
      return false;
    capacity_ = wanted;
  }
  std::memcpy(data_.get() + held_, bytes, size);
  held_ += size;
  return true;
}

void DecodedStream::UpdateCheckedCrc(const uint8_t* bytes, uint32_t size) {
  if (!check_armed_ || member_size_ + size < checks_->Points()[next_check_].checked_size) {
    crc_ = host_.UpdateCrc(crc_, bytes, size);
    return;
  }
  const AccessPoint& end = checks_->Points()[next_check_];
  const auto head = static_cast<uint32_t>(end.checked_size - member_size_);
  if (head > 0)
    crc_ = host_.UpdateCrc(crc_, bytes, head);
  if (crc_ != end.crc) {
    stretch_damaged_ = true;
    check_armed_ = false;
    return;
  }
  ++next_check_;
  ArmNextCheck();
  if (size > head)
    crc_ = host_.UpdateCrc(crc_, bytes + head, size - head);
}

void DecodedStream::ArmNextCheck() {
  check_armed_ = false;
  if (checks_ == nullptr)
    return;
  const std::span<const AccessPoint> points = checks_->Points();
  // Points of earlier members, or behind this one's bytes so far, are past.
  while (next_check_ < points.size() &&
         (points[next_check_].member_data_start < member_data_start_ ||
          (points[next_check_].member_data_start == member_data_start_ &&
           points[next_check_].checked_size < member_size_))) {
    ++next_check_;
  }
  check_armed_ =
      next_check_ < points.size() && points[next_check_].member_data_start == member_data_start_;
}

void DecodedStream::ReleaseStream() {
  ReleaseBuffer();
  fill_ = 0;
  ended_ = true;
  checks_ = nullptr;
  check_armed_ = false;
  at_point_ = kNoPoint;
}

void DecodedStream::Compact() {
  std::memmove(data_.get(), data_.get() + read_offset_, held_ - read_offset_);
  held_ -= read_offset_;
  read_offset_ = 0;
}

void DecodedStream::ReleaseBuffer() {
  ReturnLent();
  data_.reset();
  held_ = 0;
  capacity_ = 0;
  read_offset_ = 0;
}

void DecodedStream::BeginMemberChecks() {
  crc_ = kCrcStart;
  member_size_ = 0;
  decoded_before_member_ = 0;
  members_matched_ = true;
  header_damaged_ = false;
  ended_after_last_member_ = false;
}

void DecodedStream::BeginPlainStream() {
  ReleaseBuffer();
  position_ = 0;
  begun_at_ = 0;
  fill_ = 0;
  ended_ = false;
  buffer_failed_ = false;
  decode_failed_ = false;
  tar_mode_ = false;
  BeginMemberChecks();
  checks_ = nullptr;
  check_armed_ = false;
  stretch_damaged_ = false;
  progress_floor_ = 0;
  at_point_ = kNoPoint;
}

DecodedStream::MemberEnd DecodedStream::EndMember(bool decoded_whole) {
  uint8_t trailer[kTrailerSize] = {};
  const bool read = reader_.ReadArchive(trailer, sizeof(trailer)) == sizeof(trailer);
  MemberEnd end;
  end.matched = decoded_whole && read && ~host::LoadU32(trailer, 0) == crc_ &&
                host::LoadU32(trailer, kTrailerCrcSize) == static_cast<uint32_t>(member_size_);
  if (!end.matched)
    members_matched_ = false;
  // Another member follows only behind a readable header with the gzip magic; other
  // bytes after a trailer end the file without a word.
  end.another = header_.ReadFixedHeader() && header_.Fields().HasMagic();
  return end;
}

bool DecodedStream::BeginNextMember() {
  // The name and the other fields of a later member describe nothing: every member's
  // bytes belong to the one stream.
  MemberRecord ignored;
  if (!header_.ReadOptionalFields(&ignored)) {
    header_damaged_ = true;
    return false;
  }
  decoded_before_member_ += member_size_;
  member_size_ = 0;
  crc_ = kCrcStart;
  member_data_start_ = reader_.TellArchive();
  inflater_.ResetBitState();
  ArmNextCheck();
  return true;
}

bool DecodedStream::GoOnAfterMember() {
  const MemberEnd end = EndMember(/*decoded_whole=*/true);
  if (!end.another) {
    ended_after_last_member_ = true;
    return false;
  }
  return BeginNextMember();
}

bool DecodedStream::Intact() const {
  return ended_after_last_member_ && members_matched_ && !decode_failed_ && !buffer_failed_ &&
         !inflater_.InputFailed();
}

bool DecodedStream::FailureReported() const {
  return inflater_.InputFailed() || buffer_failed_;
}

void DecodedStream::ResetStream() {
  ReleaseBuffer();
  position_ = 0;
  begun_at_ = 0;
  fill_ = 0;
  inflater_.ClearInputFailed();
  ended_ = false;
  buffer_failed_ = false;
  decode_failed_ = false;
  tar_mode_ = true;
  BeginMemberChecks();
  checks_ = nullptr;
  check_armed_ = false;
  stretch_damaged_ = false;
  progress_floor_ = 0;
  at_point_ = kNoPoint;
  // Once the header was read (a tar walk after the listing's own), the stream would start
  // wherever the archive stands, so go back to the first member. The header is read here,
  // so it no longer pends for the listing. A damaged one is damaged data, as a plain
  // file's is: nothing behind it is decoded.
  if (reader_.IsOpen()) {
    if (!reader_.HeaderPending())
      reader_.SeekArchive(platform::SeekOrigin::kStart, 0);
    reader_.SetHeaderPending(false);
    header_damaged_ = header_.ReadMember().read != MemberRecord::Read::kWhole;
    ended_ = header_damaged_;
    member_data_start_ = reader_.TellArchive();
  }
  inflater_.ResetBitState();
}

uint32_t DecodedStream::Servable() const {
  if (stretch_damaged_)
    return 0;
  const uint32_t available = Available();
  if (!inflater_.InputFailed())
    return available;
  // The decoder counts from the start of the member it was decoding.
  const uint64_t intact_end = decoded_before_member_ + inflater_.DecodedBeforeInputFailure();
  const uint64_t intact_left = intact_end > position_ ? intact_end - position_ : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(available, intact_left));
}

uint32_t DecodedStream::ReadStream(void* dst, uint32_t len, bool* error) {
  if (error != nullptr)
    *error = false;
  bool block_failed = false;
  while (!ended_ && Available() < len) {
    if (lending_) {
      DeliverLent();
      continue;
    }
    if (at_point_ != kNoPoint && TakePrefetched())
      continue;
    at_point_ = kNoPoint;
    uint32_t last_block = 0;
    const deflate::BlockResult result = inflater_.InflateBlock(*this, &last_block);
    // Failed input ends the stream as the last block does: nothing decoded after it is
    // data, and what was decoded before it may still wait in the window.
    if (last_block != 0 || inflater_.InputFailed()) {
      // Give back the bytes read ahead, so that the archive stands at the trailer, and
      // bring the rest of the window into the buffer: no chunk straddles two members.
      inflater_.InflateFinish(*this);
      FlushChunk();
      // Only a member's own last block, decoded to its end, leads on to its trailer; a
      // stop at a hand-over (cancel, failed input, a full buffer) ends the stream.
      const bool member_ended = result == deflate::BlockResult::kOk && !inflater_.StoppedEarly() &&
                                !inflater_.InputFailed() && !buffer_failed_;
      ended_ = !(member_ended && GoOnAfterMember());
    }
    if (result != deflate::BlockResult::kOk) {
      block_failed = true;
      decode_failed_ = true;
      break;
    }
    if (!ended_) {
      RecordPoint();
      NoteAccessPoint();
    }
  }

  const uint32_t count = std::min(len, Servable());
  if (count > 0) {
    std::memcpy(dst, data_.get() + read_offset_, count);
    read_offset_ += count;
  }
  if (read_offset_ > kCompactionPoint)
    Compact();
  position_ += count;
  // Only a read that comes up short because decoding failed is an error; one that got
  // all it asked for is served from bytes that were decoded before any failure.
  const bool failed = block_failed || buffer_failed_ || inflater_.InputFailed() ||
                      header_damaged_ || stretch_damaged_;
  if (error != nullptr && count < len && failed)
    *error = true;
  return count;
}

DecodedStream::SkipResult DecodedStream::SkipStreamTo(uint64_t target) {
  if (static_cast<int64_t>(target) < static_cast<int64_t>(position_))
    return SkipResult::kFailed;
  uint64_t remaining = target - position_;
  while (remaining > 0) {
    bool error = false;
    const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, kScratchSize));
    const uint32_t got = ReadStream(scratch_, wanted, &error);
    if (error)
      return SkipResult::kFailed;
    if (got == 0)
      return SkipResult::kEnded;
    remaining -= got;
  }
  return SkipResult::kReached;
}

void DecodedStream::DrainStream() {
  if (data_.get() == nullptr)
    return;
  while (!ended_) {
    bool error = false;
    if (ReadStream(scratch_, kScratchSize, &error) == 0 || error)
      break;
  }
  ReleaseBuffer();
}

}  // namespace gzfmt::gzip
