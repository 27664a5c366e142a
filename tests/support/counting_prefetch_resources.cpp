/*
 * Counts each request for a slot, archive or thread, then fails it as the matching Failure says or
 * passes it to the system's resources, with thread bodies wrapped in RunCounted so that running_
 * follows them.
 */
#include "tests/support/counting_prefetch_resources.h"

namespace gzfmt::testing {

void* CountingPrefetchResources::AllocateSlot(size_t bytes) {
  if (slot_failure.Fails(++slot_calls))
    return nullptr;
  return gzip::SystemPrefetchResources().AllocateSlot(bytes);
}

bool CountingPrefetchResources::OpenArchive(gzip::ArchiveReader& reader, const char* path) {
  if (open_failure.Fails(++open_calls))
    return false;
  return gzip::SystemPrefetchResources().OpenArchive(reader, path);
}

bool CountingPrefetchResources::StartThread(platform::Thread& thread, platform::Thread::Body body,
                                            void* context) {
  if (thread_failure.Fails(++thread_calls))
    return false;
  // Held by unique_ptr so that its address stays put when the vector grows; it is kept until this
  // object goes, which must therefore outlive its threads.
  launches_.push_back(std::make_unique<Launch>(Launch{this, body, context}));
  // Counted before the thread exists, so that it never shows below its true value.
  ++running_;
  if (!gzip::SystemPrefetchResources().StartThread(thread, &RunCounted, launches_.back().get())) {
    --running_;
    return false;
  }
  ++threads_started;
  return true;
}

void CountingPrefetchResources::RunCounted(void* launch) {
  const auto* counted = static_cast<const Launch*>(launch);
  counted->body(counted->context);
  --counted->owner->running_;
}

}  // namespace gzfmt::testing
