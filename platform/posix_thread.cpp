// Threads on Linux: pthreads.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <new>

#include "platform/thread.h"

namespace gzfmt::platform {

// Gives pthread_create the void* signature it needs; the thread's result is always null, so Join
// discards nothing.
struct ThreadEntry {
  static void* Start(void* thread) {
    Thread::Run(static_cast<Thread*>(thread));
    return nullptr;
  }
};

namespace {

pthread_mutex_t* AsMutex(unsigned char* storage) {
  return reinterpret_cast<pthread_mutex_t*>(storage);
}
pthread_cond_t* AsCondition(unsigned char* storage) {
  return reinterpret_cast<pthread_cond_t*>(storage);
}

}  // namespace

uint32_t ProcessorCount() {
  // The processors this process may run on (taskset, a container's cpuset), not all the
  // machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // Fails where the kernel's mask is wider than cpu_set_t; the count of online processors then
  // stands in.
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count >= 1)
      return static_cast<uint32_t>(count);
  }
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on error, which becomes 1, so callers never get zero.
  return count < 1 ? 1u : static_cast<uint32_t>(count);
}

// False means no thread runs; started_ stays false, so a later Join returns at once. The new
// thread holds this object's address, so the object must neither move nor go before Join.
bool Thread::Start(Body body, void* context) {
  Join();
  // Set before pthread_create, as the new thread may run before that call returns.
  body_ = body;
  context_ = context;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &ThreadEntry::Start, this) != 0)
    return false;
  handle_ = static_cast<uintptr_t>(thread);
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_)
    return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  // Cleared because joining the same pthread_t twice is undefined; a second Join does nothing.
  started_ = false;
  handle_ = 0;
}

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));
static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 8);
static_assert(sizeof(pthread_cond_t) <= 64 && alignof(pthread_cond_t) <= 8);

Mutex::Mutex() {
  pthread_mutex_init(new (storage_) pthread_mutex_t, nullptr);
}
Mutex::~Mutex() {
  pthread_mutex_destroy(AsMutex(storage_));
}
void Mutex::Lock() {
  pthread_mutex_lock(AsMutex(storage_));
}
void Mutex::Unlock() {
  pthread_mutex_unlock(AsMutex(storage_));
}

Condition::Condition() {
  pthread_cond_init(new (storage_) pthread_cond_t, nullptr);
}
Condition::~Condition() {
  pthread_cond_destroy(AsCondition(storage_));
}
// The caller must hold the mutex; it is released while waiting and held again on return. Wakeups
// can be spurious, so the awaited state needs testing in a loop.
void Condition::Wait(Mutex& mutex) {
  pthread_cond_wait(AsCondition(storage_), AsMutex(mutex.storage_));
}
void Condition::WakeAll() {
  pthread_cond_broadcast(AsCondition(storage_));
}

}  // namespace gzfmt::platform
