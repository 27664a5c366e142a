// StretchPrefetch: the stretches of an indexed stream (from one access point to the next
// in its member, or to the member's end) decoded ahead on worker threads, for the thread
// that serves the stream to take in order. Each worker has its own read-only handle on
// the archive, opened by path, and its own decoder, whose events stay with the worker:
// a worker never calls the host. The stream checks each stretch as it takes it, as if it
// had decoded it itself; a stretch a worker could not decode (damage, a failed read, no
// memory, more bytes than a slot holds) is reported as missing, and the stream decodes
// it itself, which reports what is wrong the usual way.
//
// The workers start in Start and are joined in Stop or when the object goes, so none
// outlives the call that made it. At most kMaxSlots stretches are held at once, within
// kMaxHeldBytes in all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "gzip/prefetch_settings.h"
#include "gzip/stream_index.h"
#include "platform/heap_block.h"
#include "platform/thread.h"

namespace gzfmt::gzip {

class StretchPrefetch {
 public:
  static constexpr uint32_t kMaxWorkers = PrefetchSettings::kMaxWorkers;
  static constexpr uint32_t kMaxSlots = 8;
  static constexpr uint64_t kMaxHeldBytes = uint64_t{64} << 20;

  // A decoded stretch, valid until Done.
  struct Stretch {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // Where the archive stands behind the stretch: the next point's first input byte (in
    // part), or the member's trailer.
    uint64_t end_input = 0;
    bool ends_member = false;
  };

  StretchPrefetch();
  ~StretchPrefetch();
  StretchPrefetch(const StretchPrefetch&) = delete;
  StretchPrefetch& operator=(const StretchPrefetch&) = delete;

  // Starts the workers that settings give a pass (fewer when slots, archive handles or
  // threads run short) on the archive at path, to decode stretches of index from the
  // point of the first Take on. False, with nothing running, when no worker could start
  // (no memory, no thread, the archive not opened, stretches too large for the bound):
  // the stream then decodes everything itself. index and path must outlive Stop.
  bool Start(const char* path, const StreamIndex& index, const PrefetchSettings& settings);
  // Waits for the stretch that begins at point, moving the workers there first when they
  // were elsewhere (a jump). False when the workers could not decode it.
  bool Take(size_t point, Stretch* stretch);
  // Gives the slot of the stretch last taken back to the workers.
  void Done(size_t point);
  // Says that the next Take (at the point the pass resumes at, usually a jump) begins what
  // the pass needs through last_point, and that it knows nothing yet of what it needs
  // after that (the host is asked about later entries only once these are served): the
  // workers decode no further until the serving thread takes a stretch past last_point
  // in order. Without it the workers run ahead as far as the slots go.
  void ExpectThrough(size_t last_point);
  // The bytes decoded into slots since Start, by the workers and by the serving thread
  // while it waited, used or not.
  uint64_t DecodedBytes() const;
  // Stops the workers at their next block and joins them.
  void Stop();

 private:
  enum class SlotState { kFree, kDecoding, kReady, kMissing };
  struct Slot {
    SlotState state = SlotState::kFree;
    size_t point = 0;
    uint64_t generation = 0;
    platform::HeapBlock<uint8_t> bytes;  // from the resources' AllocateSlot (malloc)
    uint32_t size = 0;
    uint64_t end_input = 0;
    bool ends_member = false;
  };
  struct Worker;

  static void RunWorker(void* worker);
  // The worker's loop: claims the next stretch, decodes it, files it.
  void Work(Worker& worker);
  // Whether the next stretch may be claimed: it exists and its slot is free (lock held).
  bool CanClaim() const;
  // Claims the next stretch, decodes it with worker's decoder (the lock released meanwhile)
  // and files the result.
  void DecodeClaimed(Worker& worker);
  // Decodes the stretch at point into slot's bytes (no lock held).
  bool Decode(Worker& worker, size_t point, Slot& result);

  const char* path_ = nullptr;
  const StreamIndex* index_ = nullptr;
  uint32_t slot_limit_ = 0;
  uint32_t slot_count_ = 0;

  mutable platform::Mutex mutex_;
  platform::Condition changed_;
  Slot slots_[kMaxSlots];
  static constexpr size_t kNotStarted = ~size_t{0};
  size_t base_ = 0;          // the stretch the serving thread takes next
  size_t next_claim_ = 0;    // the stretch the workers decode next
  uint64_t generation_ = 0;  // moves on at each jump: older results are dropped
  // The last stretch the workers may claim, and what the next Take sets it to.
  static constexpr size_t kNoLimit = ~size_t{0};
  size_t claim_limit_ = kNoLimit;
  size_t next_limit_ = kNoLimit;
  uint64_t decoded_bytes_ = 0;
  std::atomic<bool> stopping_{false};

  uint32_t worker_count_ = 0;
  std::unique_ptr<Worker> workers_[kMaxWorkers];
  std::unique_ptr<Worker> serving_decoder_;  // the serving thread's decoder (no thread of its own)
};

}  // namespace gzfmt::gzip
