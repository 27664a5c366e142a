/*
 * Supplies the default source of slot memory, archive handles and threads, one stateless object
 * shared by every caller, and works out a pass's worker count.
 */
#include "gzip/prefetch_settings.h"

#include <algorithm>
#include <cstdlib>

namespace gzfmt::gzip {
namespace {

class SystemResources final : public PrefetchResources {
 public:
  void* AllocateSlot(size_t bytes) override { return std::malloc(bytes); }
  bool OpenArchive(ArchiveReader& reader, const char* path) override {
    return reader.OpenArchive(path);
  }
  bool StartThread(platform::Thread& thread, platform::Thread::Body body, void* context) override {
    return thread.Start(body, context);
  }
};

}  // namespace

PrefetchResources& SystemPrefetchResources() {
  static SystemResources resources;
  return resources;
}

uint32_t PrefetchSettings::WorkersForPass() const {
  if (workers != kFromProcessors)
    return std::min(workers, kMaxWorkers);
  // Four processors give three workers, one gives none, and sixteen give the cap of eight.
  return std::min(platform::ProcessorCount() - 1, kMaxWorkers);
}

}  // namespace gzfmt::gzip
