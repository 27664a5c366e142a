// Threads for a pass that decodes on several cores, from the system itself: Win32 threads
// on Windows, pthreads on Linux, so that the DLL needs no threading runtime beside it.
// A thread runs one plain function on one context pointer; the code that starts it joins
// it before the exported call that needed it returns (a Thread joins itself when
// destroyed, so none outlives its owner). Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gzfmt::platform {

// How many threads the process can run at once: the processors it may run on, at least 1.
uint32_t ProcessorCount();

// Runs body(context) on a thread of its own. Neither copied nor moved: the running thread
// refers to the object until it is joined.
class Thread {
 public:
  using Body = void (*)(void* context);

  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread. False when the system refused it (no memory, a limit reached): the
  // caller then does without it. A thread already started is joined first.
  bool Start(Body body, void* context);
  // Waits until the thread's function returned; nothing when none runs.
  void Join();
  bool Started() const { return started_; }

 private:
  // The system's entry point calls this with the object.
  static void Run(Thread* thread) { thread->body_(thread->context_); }
  friend struct ThreadEntry;

  Body body_ = nullptr;
  void* context_ = nullptr;
  bool started_ = false;
  uintptr_t handle_ = 0;  // a HANDLE, or a pthread_t
};

// A lock that is not recursive. The system's object lives inside, so it stays in place.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();

 private:
  friend class Condition;
  alignas(8) unsigned char storage_[64];
};

// Holds a mutex for a scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Waiting for a change made under a mutex. Wakes may be spurious: a waiter checks its
// condition in a loop.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Called with mutex held: releases it while waiting, holds it again on return.
  void Wait(Mutex& mutex);
  void WakeAll();

 private:
  alignas(8) unsigned char storage_[64];
};

}  // namespace gzfmt::platform
