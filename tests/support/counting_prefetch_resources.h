// CountingPrefetchResources: the system's slots, archive handles and threads for a pass's
// workers, counted, with a chosen call of each kind failing (and, when asked, every one
// after it). It also counts the threads that are still running their body, so that a
// test sees whether a pass left any behind.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gzip/prefetch_settings.h"

namespace gzfmt::testing {

class CountingPrefetchResources final : public gzip::PrefetchResources {
 public:
  // Which calls of one kind fail: the at-th (1-based; 0 none), and the later ones too
  // when and_after is set.
  struct Failure {
    uint32_t at = 0;
    bool and_after = false;
    bool Fails(uint32_t call) const { return at != 0 && (call == at || (and_after && call > at)); }
  };

  void* AllocateSlot(size_t bytes) override;
  bool OpenArchive(gzip::ArchiveReader& reader, const char* path) override;
  bool StartThread(platform::Thread& thread, platform::Thread::Body body, void* context) override;

  Failure slot_failure;
  Failure open_failure;
  Failure thread_failure;

  // Calls so far, the failed ones included, and what they gave.
  uint32_t slot_calls = 0;
  uint32_t open_calls = 0;
  uint32_t thread_calls = 0;
  uint32_t threads_started = 0;
  // Threads started here whose body has not returned yet.
  int Running() const { return running_.load(); }

 private:
  // What a started thread runs: the body it was given, then the count goes down.
  struct Launch {
    CountingPrefetchResources* owner;
    platform::Thread::Body body;
    void* context;
  };
  static void RunCounted(void* launch);

  std::atomic<int> running_{0};
  std::vector<std::unique_ptr<Launch>> launches_;
};

}  // namespace gzfmt::testing
