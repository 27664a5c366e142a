// The platform's threads, mutex and condition, on both builds (Win32 threads under wine,
// pthreads natively): work done on threads is all there once they are joined, a mutex
// keeps concurrent updates whole, and a condition hands turns over in order.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace gzfmt::platform {
namespace {

TEST(PlatformThread, ProcessorCountIsAtLeastOne) {
  EXPECT_GE(ProcessorCount(), 1u);
}

// Threads that add to one total under the mutex: every addition counts, and the joins
// wait for the last of them.
struct SharedTotal {
  Mutex mutex;
  uint64_t total = 0;
  static constexpr int kAdditions = 20000;
  static void Add(void* context) {
    auto* shared = static_cast<SharedTotal*>(context);
    for (int i = 0; i < kAdditions; ++i) {
      MutexLock lock(shared->mutex);
      shared->total += 1;
    }
  }
};

TEST(PlatformThread, MutexKeepsConcurrentUpdatesWhole) {
  constexpr int kThreads = 6;
  SharedTotal shared;
  Thread threads[kThreads];
  for (Thread& thread : threads)
    ASSERT_TRUE(thread.Start(&SharedTotal::Add, &shared));
  for (Thread& thread : threads) {
    EXPECT_TRUE(thread.Started());
    thread.Join();
    EXPECT_FALSE(thread.Started());
  }
  EXPECT_EQ(shared.total, static_cast<uint64_t>(kThreads) * SharedTotal::kAdditions);
}

// Two sides take turns through one condition: the record of turns alternates exactly,
// which it cannot when a wait returns without the turn being given.
struct TurnTaking {
  Mutex mutex;
  Condition changed;
  int turn = 0;  // 0: the host thread's, 1: the worker's
  std::vector<int> record;
  static constexpr int kRounds = 200;
  void Take(int side) {
    for (int round = 0; round < kRounds; ++round) {
      MutexLock lock(mutex);
      while (turn != side)
        changed.Wait(mutex);
      record.push_back(side);
      turn = 1 - side;
      changed.WakeAll();
    }
  }
  static void Worker(void* context) { static_cast<TurnTaking*>(context)->Take(1); }
};

TEST(PlatformThread, ConditionHandsTurnsOverInOrder) {
  TurnTaking turns;
  Thread worker;
  ASSERT_TRUE(worker.Start(&TurnTaking::Worker, &turns));
  turns.Take(0);
  worker.Join();
  ASSERT_EQ(turns.record.size(), 2u * TurnTaking::kRounds);
  for (size_t i = 0; i < turns.record.size(); ++i)
    ASSERT_EQ(turns.record[i], static_cast<int>(i % 2)) << "turn " << i;
}

// A thread that is never started joins as nothing; one that goes out of scope is joined
// there, and one object can run a second thread after the first.
struct Flag {
  Mutex mutex;
  int runs = 0;
  static void Raise(void* context) {
    auto* flag = static_cast<Flag*>(context);
    MutexLock lock(flag->mutex);
    ++flag->runs;
  }
};

TEST(PlatformThread, JoinsWhenDestroyedAndRunsAgainAfterJoin) {
  Flag flag;
  {
    Thread idle;
    idle.Join();
    EXPECT_FALSE(idle.Started());
  }
  {
    Thread thread;
    ASSERT_TRUE(thread.Start(&Flag::Raise, &flag));
  }
  {
    MutexLock lock(flag.mutex);
    EXPECT_EQ(flag.runs, 1);
  }
  Thread again;
  ASSERT_TRUE(again.Start(&Flag::Raise, &flag));
  ASSERT_TRUE(again.Start(&Flag::Raise, &flag));  // joins the first run before the second
  again.Join();
  MutexLock lock(flag.mutex);
  EXPECT_EQ(flag.runs, 3);
}

}  // namespace
}  // namespace gzfmt::platform
