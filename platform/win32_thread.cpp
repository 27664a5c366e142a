// Threads on Windows: CreateThread, a slim reader/writer lock and a condition variable,
// all from KERNEL32.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <new>

#include "platform/thread.h"

namespace gzfmt::platform {

// Gives CreateThread the WINAPI signature it calls; the Thread travels as the parameter, so it
// must stay at its address until Join returns.
struct ThreadEntry {
  static DWORD WINAPI Start(LPVOID thread) {
    Thread::Run(static_cast<Thread*>(thread));
    return 0;
  }
};

namespace {

SRWLOCK* AsLock(unsigned char* storage) {
  return reinterpret_cast<SRWLOCK*>(storage);
}
CONDITION_VARIABLE* AsCondition(unsigned char* storage) {
  return reinterpret_cast<CONDITION_VARIABLE*>(storage);
}

}  // namespace

uint32_t ProcessorCount() {
  // The processors this process may run on, when the system says.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    uint32_t count = 0;
    // Each pass clears the lowest set bit, so the count is the number of set bits: 1011 becomes
    // 1010, 1000, then 0, giving 3.
    for (; process_mask != 0; process_mask &= process_mask - 1)
      ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors < 1 ? 1u : static_cast<uint32_t>(info.dwNumberOfProcessors);
}

bool Thread::Start(Body body, void* context) {
  // An earlier thread ends first; otherwise its handle would be overwritten and its body_ and
  // context_ changed under it.
  Join();
  // Set before CreateThread, since the new thread may run before that call returns.
  body_ = body;
  context_ = context;
  HANDLE thread = CreateThread(nullptr, 0, &ThreadEntry::Start, this, 0, nullptr);
  if (thread == nullptr)
    return false;
  handle_ = reinterpret_cast<uintptr_t>(thread);
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_)
    return;
  HANDLE thread = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  started_ = false;
  handle_ = 0;
}

static_assert(sizeof(SRWLOCK) <= 64 && sizeof(CONDITION_VARIABLE) <= 64);

Mutex::Mutex() {
  InitializeSRWLock(new (storage_) SRWLOCK);
}
Mutex::~Mutex() = default;
void Mutex::Lock() {
  AcquireSRWLockExclusive(AsLock(storage_));
}
void Mutex::Unlock() {
  ReleaseSRWLockExclusive(AsLock(storage_));
}

Condition::Condition() {
  InitializeConditionVariable(new (storage_) CONDITION_VARIABLE);
}
Condition::~Condition() = default;
void Condition::Wait(Mutex& mutex) {
  // The caller must hold mutex exclusively: it is released during the sleep and held again on
  // return. Wakeups can be spurious, so callers need to recheck their condition in a loop.
  SleepConditionVariableSRW(AsCondition(storage_), AsLock(mutex.storage_), INFINITE, 0);
}
void Condition::WakeAll() {
  WakeAllConditionVariable(AsCondition(storage_));
}

}  // namespace gzfmt::platform
