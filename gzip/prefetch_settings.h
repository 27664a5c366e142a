// PrefetchSettings: how an indexed pass decodes ahead, a setting that the plug-in's
// context holds and hands to each pass: how many worker threads it gets, and where their
// slots, archive handles and threads come from.
//
// PrefetchResources is that source. The system's own serves every pass; a test puts one
// in its place that counts what was taken and fails a chosen call, to show that a pass
// short of memory, of archive handles or of threads does with fewer workers, or none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gzip/archive_reader.h"
#include "platform/thread.h"

namespace gzfmt::gzip {

class PrefetchResources {
 public:
  // A block of bytes for one slot, released with std::free; null when there is no memory.
  virtual void* AllocateSlot(size_t bytes) = 0;
  // Opens reader, a worker's own handle, on the archive at path; false when it cannot.
  virtual bool OpenArchive(ArchiveReader& reader, const char* path) = 0;
  // Starts body(context) on thread; false when the system refused a thread.
  virtual bool StartThread(platform::Thread& thread, platform::Thread::Body body,
                           void* context) = 0;

 protected:
  ~PrefetchResources() = default;
};

// The heap, the file system and the system's threads.
PrefetchResources& SystemPrefetchResources();

struct PrefetchSettings {
  // The most worker threads a pass may run.
  static constexpr uint32_t kMaxWorkers = 8;
  // The default: a worker for each processor the process may run on but the host's own
  // thread, counted when a pass starts (so a process held to one core decodes serially).
  static constexpr uint32_t kFromProcessors = ~0u;

  // Worker threads for each indexed pass: kFromProcessors, or a count (0: none, the host's
  // thread decodes everything), at most kMaxWorkers either way.
  uint32_t workers = kFromProcessors;
  // Where the workers' slots, handles and threads come from; null is the system.
  PrefetchResources* resources = nullptr;
  // The most bytes one slot holds; 0 lets the index's spacing decide. Tests lower it, so
  // that stretches outgrow their slots and the host's thread decodes them itself.
  uint32_t slot_limit = 0;

  // The workers a pass starting now gets.
  uint32_t WorkersForPass() const;
  PrefetchResources& Resources() const {
    return resources != nullptr ? *resources : SystemPrefetchResources();
  }
};

}  // namespace gzfmt::gzip
