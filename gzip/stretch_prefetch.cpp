#include "gzip/stretch_prefetch.h"

#include <algorithm>
#include <new>

#include "deflate/decoder_events.h"
#include "deflate/inflater.h"
#include "deflate/window_sink.h"
#include "gzip/archive_reader.h"

namespace gzfmt::gzip {
namespace {

// A worker's decoder events: a cancel is the prefetch stopping; failures only make the
// stretch missing, and the serving thread reports them when it decodes the stretch.
class WorkerEvents final : public deflate::DecoderEvents {
 public:
  explicit WorkerEvents(const std::atomic<bool>& stopping) : stopping_(stopping) {}
  bool CancelRequested() override { return stopping_.load(std::memory_order_relaxed); }
  void InputFailed() override {}
  void OutOfMemory() override {}

 private:
  const std::atomic<bool>& stopping_;
};

// Decoded bytes into a slot's block, up to its size.
class SlotSink final : public deflate::WindowSink {
 public:
  void Begin(uint8_t* bytes, uint32_t limit) {
    bytes_ = bytes;
    limit_ = limit;
    size_ = 0;
    overflowed_ = false;
  }
  bool PutWindowBytes(const uint8_t* window, uint32_t count) override {
    if (overflowed_ || count > limit_ - size_) {
      overflowed_ = true;
      return false;
    }
    std::copy(window, window + count, bytes_ + size_);
    size_ += count;
    return true;
  }
  uint32_t Size() const { return size_; }
  bool Overflowed() const { return overflowed_; }

 private:
  uint8_t* bytes_ = nullptr;
  uint32_t limit_ = 0;
  uint32_t size_ = 0;
  bool overflowed_ = false;
};

}  // namespace

struct StretchPrefetch::Worker {
  Worker(StretchPrefetch& owner_in, const std::atomic<bool>& stopping)
      : owner(owner_in), events(stopping), inflater(reader, events) {}
  StretchPrefetch& owner;
  ArchiveReader reader;
  WorkerEvents events;
  deflate::Inflater inflater;
  SlotSink sink;
  platform::Thread thread;
};

StretchPrefetch::StretchPrefetch() = default;
StretchPrefetch::~StretchPrefetch() {
  Stop();
}

bool StretchPrefetch::Start(const char* path, const StreamIndex& index,
                            const PrefetchSettings& settings) {
  Stop();
  uint32_t workers = settings.WorkersForPass();
  if (workers == 0 || index.Points().size() < 2)
    return false;
  path_ = path;
  index_ = &index;
  // A stretch holds the spacing and the block that ends it; one at a member's end may be
  // longer, and is then decoded by the serving thread.
  const uint64_t wanted_limit =
      settings.slot_limit != 0 ? settings.slot_limit : 2 * index.Spacing();
  if (wanted_limit > kMaxHeldBytes)
    return false;
  slot_limit_ = static_cast<uint32_t>(wanted_limit);
  const auto most_slots =
      static_cast<uint32_t>(std::min<uint64_t>(kMaxSlots, kMaxHeldBytes / slot_limit_));
  // Each slot that could be had keeps a worker busy: fewer slots, fewer workers.
  PrefetchResources& resources = settings.Resources();
  slot_count_ = 0;
  for (uint32_t i = 0; i < most_slots; ++i) {
    slots_[i] = Slot{};
    slots_[i].bytes.reset(static_cast<uint8_t*>(resources.AllocateSlot(slot_limit_)));
    if (slots_[i].bytes.get() == nullptr)
      break;
    ++slot_count_;
  }
  workers = std::min({workers, kMaxWorkers, slot_count_});
  // Nothing is claimed before the first Take says where the pass begins: a pass that
  // jumps to a late entry has the workers start there, not at the stream's start.
  base_ = kNotStarted;
  next_claim_ = kNotStarted;
  generation_ = 0;
  claim_limit_ = kNoLimit;
  next_limit_ = kNoLimit;
  decoded_bytes_ = 0;
  stopping_ = false;
  worker_count_ = 0;
  // The first worker that cannot be had (no memory, no handle, no thread) ends the list:
  // the pass goes on with those that run.
  for (uint32_t i = 0; i < workers; ++i) {
    auto worker = std::unique_ptr<Worker>(new (std::nothrow) Worker(*this, stopping_));
    if (worker == nullptr || !resources.OpenArchive(worker->reader, path))
      break;
    workers_[worker_count_] = std::move(worker);
    Worker& started = *workers_[worker_count_];
    if (!resources.StartThread(started.thread, &RunWorker, &started)) {
      workers_[worker_count_].reset();
      break;
    }
    ++worker_count_;
  }
  if (worker_count_ == 0) {
    Stop();
    return false;
  }
  // The serving thread's own decoder for the stretches it takes up while it waits; without
  // one it only waits.
  serving_decoder_.reset(new (std::nothrow) Worker(*this, stopping_));
  if (serving_decoder_ != nullptr && !resources.OpenArchive(serving_decoder_->reader, path))
    serving_decoder_.reset();
  return true;
}

void StretchPrefetch::Stop() {
  {
    platform::MutexLock lock(mutex_);
    stopping_ = true;
    changed_.WakeAll();
  }
  for (auto& worker : workers_) {
    if (worker != nullptr)
      worker->thread.Join();
    worker.reset();
  }
  worker_count_ = 0;
  serving_decoder_.reset();
  for (Slot& slot : slots_)
    slot = Slot{};
  slot_count_ = 0;
}

void StretchPrefetch::RunWorker(void* worker) {
  auto* self = static_cast<Worker*>(worker);
  self->owner.Work(*self);
}

void StretchPrefetch::Work(Worker& worker) {
  platform::MutexLock lock(mutex_);
  for (;;) {
    while (!stopping_ && !CanClaim())
      changed_.Wait(mutex_);
    if (stopping_)
      return;
    DecodeClaimed(worker);
  }
}

bool StretchPrefetch::CanClaim() const {
  return next_claim_ < index_->Points().size() && next_claim_ < base_ + slot_count_ &&
         next_claim_ <= claim_limit_ && slots_[next_claim_ % slot_count_].state == SlotState::kFree;
}

void StretchPrefetch::DecodeClaimed(Worker& worker) {
  const size_t point = next_claim_++;
  Slot& slot = slots_[point % slot_count_];
  slot.state = SlotState::kDecoding;
  slot.point = point;
  slot.generation = generation_;
  mutex_.Unlock();
  const bool decoded = Decode(worker, point, slot);
  mutex_.Lock();
  if (decoded)
    decoded_bytes_ += slot.size;
  if (slot.generation != generation_)
    slot.state = SlotState::kFree;  // the serving thread jumped elsewhere meanwhile
  else
    slot.state = decoded ? SlotState::kReady : SlotState::kMissing;
  changed_.WakeAll();
}

bool StretchPrefetch::Decode(Worker& worker, size_t point, Slot& slot) {
  const std::span<const AccessPoint> points = index_->Points();
  const AccessPoint& from = points[point];
  const AccessPoint* to =
      point + 1 < points.size() && points[point + 1].member_data_start == from.member_data_start
          ? &points[point + 1]
          : nullptr;
  const uint64_t at = from.member_data_start + from.boundary.input_offset;
  if (worker.reader.SeekArchive(platform::SeekOrigin::kStart, static_cast<int64_t>(at)) != at)
    return false;
  worker.reader.SetHeaderPending(false);
  deflate::Inflater& inflater = worker.inflater;
  inflater.ClearInputFailed();
  inflater.ResumeAt(from.boundary);
  worker.sink.Begin(slot.bytes.get(), slot_limit_);
  for (;;) {
    if (stopping_.load(std::memory_order_relaxed))
      return false;
    uint32_t last_block = 0;
    const deflate::BlockResult result = inflater.InflateBlock(worker.sink, &last_block);
    if (result != deflate::BlockResult::kOk || inflater.StoppedEarly() || inflater.InputFailed())
      return false;
    if (last_block != 0) {
      inflater.InflateFinish(worker.sink);
      if (worker.sink.Overflowed() || inflater.InputFailed())
        return false;
      slot.ends_member = true;
      slot.end_input = worker.reader.TellArchive();
      break;
    }
    if (to != nullptr && inflater.OutputOffset() >= to->boundary.output_offset) {
      // Points lie between blocks: one that is stepped over is not the listing's stream.
      if (inflater.OutputOffset() != to->boundary.output_offset)
        return false;
      inflater.InflateFinish(worker.sink);
      if (worker.sink.Overflowed())
        return false;
      slot.ends_member = false;
      slot.end_input = to->member_data_start + to->boundary.input_offset;
      break;
    }
  }
  slot.size = worker.sink.Size();
  return slot.end_input != platform::kSeekFailed;
}

bool StretchPrefetch::Take(size_t point, Stretch* stretch) {
  if (worker_count_ == 0)
    return false;
  platform::MutexLock lock(mutex_);
  if (point != base_) {
    // A jump: what was decoded ahead for elsewhere is dropped.
    ++generation_;
    base_ = point;
    next_claim_ = point;
    for (uint32_t i = 0; i < slot_count_; ++i) {
      if (slots_[i].state == SlotState::kReady || slots_[i].state == SlotState::kMissing)
        slots_[i].state = SlotState::kFree;
    }
    changed_.WakeAll();
  }
  if (next_limit_ != kNoLimit) {
    claim_limit_ = next_limit_ >= point ? next_limit_ : kNoLimit;
    next_limit_ = kNoLimit;
    changed_.WakeAll();
  } else if (point > claim_limit_) {
    // The pass reads on in order past what it said it needed: the workers go on with it.
    claim_limit_ = kNoLimit;
    changed_.WakeAll();
  }
  Slot& slot = slots_[point % slot_count_];
  while (!stopping_ && !(slot.point == point && slot.generation == generation_ &&
                         (slot.state == SlotState::kReady || slot.state == SlotState::kMissing))) {
    // Rather than wait, the serving thread decodes the next unclaimed stretch itself (the
    // one it waits for, when no worker has taken that up yet): with the workers, every
    // processor decodes.
    if (serving_decoder_ != nullptr && CanClaim()) {
      DecodeClaimed(*serving_decoder_);
      continue;
    }
    changed_.Wait(mutex_);
  }
  if (stopping_)
    return false;
  if (slot.state == SlotState::kMissing) {
    slot.state = SlotState::kFree;
    base_ = point + 1;
    changed_.WakeAll();
    return false;
  }
  stretch->bytes = slot.bytes.get();
  stretch->size = slot.size;
  stretch->end_input = slot.end_input;
  stretch->ends_member = slot.ends_member;
  return true;
}

void StretchPrefetch::Done(size_t point) {
  platform::MutexLock lock(mutex_);
  Slot& slot = slots_[point % slot_count_];
  if (slot.point == point && slot.state == SlotState::kReady)
    slot.state = SlotState::kFree;
  base_ = point + 1;
  changed_.WakeAll();
}

void StretchPrefetch::ExpectThrough(size_t last_point) {
  platform::MutexLock lock(mutex_);
  next_limit_ = last_point;
}

uint64_t StretchPrefetch::DecodedBytes() const {
  platform::MutexLock lock(mutex_);
  return decoded_bytes_;
}

}  // namespace gzfmt::gzip
