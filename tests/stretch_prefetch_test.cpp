// Indexed passes with worker threads decoding their stretches ahead, end to end through
// the plug-in's context and the fake host: whatever the workers do, the host sees what a
// pass of its own thread alone shows (but for the data path: UpdateCrc, progress and
// polls), and the same files. The count of workers is the context's setting; when slots,
// archive handles or threads run short the pass does with fewer workers, or none; a
// cancel ends the pass as it ends without workers; and no thread outlives the call.
//
// The thread-sanitizer build (the tsan preset) runs this file and the platform's thread
// tests alone, so every test here sets its own worker count: a machine of two cores
// would otherwise give a pass a single worker.
#include "gzip/stretch_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "tests/support/counting_prefetch_resources.h"
#include "tests/support/indexed_pass_fixture.h"

namespace gzfmt::testing {
namespace {

bool Everything(const char*) {
  return true;
}

class StretchPrefetchTest : public IndexedPassFixture {
 protected:
  // The pass after a whole listing, with the workers and resources set now.
  Outcome Pass(const std::string& path, ExtractFlags flags) {
    fake_.received_bytes = 0;  // a cancel after received bytes counts this pass's only
    NewContext();
    List(path);
    return Extract(path, flags);
  }
  // The same pass on the host's thread alone.
  Outcome Serial(const std::string& path, ExtractFlags flags) {
    const uint32_t workers = workers_;
    gzip::PrefetchResources* resources = resources_;
    workers_ = 0;
    resources_ = nullptr;
    Outcome alone = Pass(path, flags);
    workers_ = workers;
    resources_ = resources;
    EXPECT_TRUE(alone.indexed);
    EXPECT_EQ(alone.prefetched, 0u);
    return alone;
  }
  static void ExpectSameAs(const Outcome& with, const Outcome& alone) {
    EXPECT_TRUE(with.indexed);
    EXPECT_EQ(with.calls, alone.calls);
    EXPECT_EQ(with.received, alone.received);
    EXPECT_EQ(with.files, alone.files);
  }
};

// The same indexed pass decoded by the host thread alone and with workers decoding the
// stretches ahead, in one member and in several, for the whole archive and selections
// that jump: the host sees the same calls, files and bytes, and the pass started as many
// workers as the setting asked for, all of them ended when it returned.
TEST_F(StretchPrefetchTest, WorkersGiveTheSameAsTheHostThreadAlone) {
  const Bytes tar = ManyFiles(48, 150000);
  for (const int members : {1, 3}) {
    const std::string path = Write(InMembers(tar, members));
    const std::vector<std::function<bool(const char*)>> selections = {
        Everything,
        [](const char* name) { return std::string(name).find("f047") != std::string::npos; },
        [](const char* name) { return std::string(name).find("f02") != std::string::npos; },
    };
    for (size_t s = 0; s < selections.size(); ++s) {
      for (const bool testing : {false, true}) {
        fake_.select = selections[s];
        const Outcome alone = Serial(path, {.testing = testing});
        for (const uint32_t workers : {1u, 3u, 8u}) {
          SCOPED_TRACE("members " + std::to_string(members) + " selection " + std::to_string(s) +
                       " workers " + std::to_string(workers) + (testing ? " test" : " extract"));
          CountingPrefetchResources resources;
          workers_ = workers;
          resources_ = &resources;
          const Outcome with = Pass(path, {.testing = testing});
          ExpectSameAs(with, alone);
          EXPECT_EQ(resources.threads_started, workers);
          EXPECT_EQ(resources.Running(), 0) << "every worker ended with the call";
          if (s == 0) {
            EXPECT_GT(with.prefetched, with.decoded / 2) << "stretches were decoded ahead";
          }
        }
      }
    }
  }
  fake_.select = Everything;
}

// Without a count of its own the context gives a pass the processors it may run on less
// the host's thread, at most eight.
TEST_F(StretchPrefetchTest, TheDefaultIsTheProcessorsLessOneAtMostEight) {
  const std::string path = Write(InMembers(ManyFiles(16, 150000), 1));
  CountingPrefetchResources resources;
  workers_ = gzip::PrefetchSettings::kFromProcessors;
  resources_ = &resources;
  const Outcome with = Pass(path, {.testing = true});
  EXPECT_EQ(resources.threads_started, std::min(platform::ProcessorCount() - 1, 8u));
  workers_ = 0;
  EXPECT_EQ(with.calls, Pass(path, {.testing = true}).calls);
}

// Stretches larger than a slot holds are not decoded ahead: the host's thread decodes
// each itself, with the same results.
TEST_F(StretchPrefetchTest, StretchesTooLargeForTheirSlotsAreDecodedByTheHostThread) {
  const std::string path = Write(InMembers(ManyFiles(24, 150000), 2));
  const Outcome alone = Serial(path, {});
  CountingPrefetchResources resources;
  workers_ = 3;
  resources_ = &resources;
  NewContext();
  context_->prefetch_settings.slot_limit = 4096;
  List(path);
  const Outcome with = Extract(path, {});
  ExpectSameAs(with, alone);
  EXPECT_EQ(resources.threads_started, 3u);
  EXPECT_EQ(with.prefetched, 0u);
}

// A pass short of slot memory, archive handles or threads runs with the workers it could
// have, or on the host's thread alone: the same calls, bytes and files either way.
TEST_F(StretchPrefetchTest, WhatCannotBeHadMeansFewerWorkersThenNone) {
  using Failure = CountingPrefetchResources::Failure;
  struct Case {
    const char* what;
    Failure slot;
    Failure open;
    Failure thread;
    uint32_t workers_left;
  };
  // Four workers wanted; eight slots of 512 KiB, then a handle and a thread for each
  // worker, then a handle for the host thread's own decoder.
  const Case cases[] = {
      {"the first slot allocation fails", {.at = 1}, {}, {}, 0},
      {"the third slot allocation fails", {.at = 3}, {}, {}, 2},
      {"no slot can be had", {.at = 1, .and_after = true}, {}, {}, 0},
      {"the second worker's archive handle fails", {}, {.at = 2}, {}, 1},
      {"no archive handle can be opened", {}, {.at = 1, .and_after = true}, {}, 0},
      {"the host thread's own handle fails", {}, {.at = 5}, {}, 4},
      {"the second thread does not start", {}, {}, {.at = 2}, 1},
      {"the fourth thread does not start", {}, {}, {.at = 4}, 3},
      {"no thread starts", {}, {}, {.at = 1, .and_after = true}, 0},
  };
  const std::string path = Write(InMembers(ManyFiles(32, 150000), 2));
  for (const bool testing : {false, true}) {
    fake_.select = Everything;
    if (testing)
      fake_.select = [](const char* name) {
        return std::string(name).find("f01") != std::string::npos;
      };
    const Outcome alone = Serial(path, {.testing = testing});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (testing ? ", testing some" : ", extracting all"));
      CountingPrefetchResources resources;
      resources.slot_failure = c.slot;
      resources.open_failure = c.open;
      resources.thread_failure = c.thread;
      workers_ = 4;
      resources_ = &resources;
      const Outcome with = Pass(path, {.testing = testing});
      ExpectSameAs(with, alone);
      EXPECT_EQ(resources.threads_started, c.workers_left);
      EXPECT_EQ(resources.Running(), 0);
      if (c.workers_left == 0) {
        EXPECT_EQ(with.prefetched, 0u) << "decoded on the host's thread alone";
      }
    }
  }
  fake_.select = Everything;
}

// A pass that jumps to a few entries far apart: after each jump the workers decode the
// stretches that hold the entry's data, and the one behind them, and stop there, since
// only the host's answers for the later entries tell whether the pass needs more. What
// they decode ahead comes to what the host thread alone decodes for the same pass and a
// stretch per entry, not the slots' worth behind every jump.
TEST_F(StretchPrefetchTest, AfterAJumpWorkersDecodeOnlyWhatThePassUses) {
  const std::string path = Write(InMembers(ManyFiles(48, 150000), 1));
  for (const bool testing : {false, true}) {
    SCOPED_TRACE(testing ? "test" : "extract");
    fake_.select = [](const char* name) {
      const std::string text(name);
      return text.ends_with("f010") || text.ends_with("f025") || text.ends_with("f040");
    };
    const Outcome alone = Serial(path, {.testing = testing});
    workers_ = 4;
    const Outcome with = Pass(path, {.testing = testing});
    fake_.select = Everything;
    ExpectSameAs(with, alone);
    const uint64_t ahead = context_->tar_extractor.DecodedAheadBytes();
    const auto points = context_->archive_index.Points().Points();
    uint64_t largest = 0;
    for (size_t i = 1; i < points.size(); ++i)
      largest = std::max(largest, points[i].StreamOffset() - points[i - 1].StreamOffset());
    EXPECT_GT(ahead, 0u);
    EXPECT_LE(ahead, alone.decoded + 3 * largest) << "a stretch beyond each entry at most";
  }
}

// The host answers IsCancelled true in the middle of an entry's data, while workers
// decode ahead, in an extraction and in a test: the pass ends as it ends on the host's
// thread alone (the same calls, no report, the partial file removed), and every worker
// has ended before the call returns.
TEST_F(StretchPrefetchTest, CancelInTheMiddleEndsThePassAsWithoutWorkers) {
  constexpr int kFiles = 48;
  constexpr size_t kFileSize = 150000;
  const std::string path = Write(InMembers(ManyFiles(kFiles, kFileSize), 1));
  for (const bool testing : {false, true}) {
    SCOPED_TRACE(testing ? "test" : "extract");
    // Half way into the data of the entry in the middle.
    fake_.cancel_after_received = static_cast<int64_t>(kFiles / 2 * kFileSize + kFileSize / 2);
    const Outcome alone = Serial(path, {.testing = testing});
    CountingPrefetchResources resources;
    workers_ = 4;
    resources_ = &resources;
    const Outcome with = Pass(path, {.testing = testing});
    fake_.cancel_after_received = -1;
    ExpectSameAs(with, alone);
    EXPECT_TRUE(fake_.Errors().empty()) << ::testing::PrintToString(fake_.Errors());
    EXPECT_EQ(resources.threads_started, 4u);
    EXPECT_EQ(resources.Running(), 0) << "every worker ended with the call";
    EXPECT_LT(with.received.size(), kFiles * kFileSize);
    EXPECT_GT(with.received.size(), kFiles / 2 * kFileSize);
    if (!testing) {
      EXPECT_EQ(with.files.size(), static_cast<size_t>(kFiles / 2)) << "the partial one removed";
    }
  }
}

// A cancel at an arbitrary poll (where the workers' hand-overs fall differently than the
// host thread's own decoding would have them) stops the pass with no report, and the
// next pass of the same context runs whole, with its workers.
TEST_F(StretchPrefetchTest, CancelAtAnyPollStopsThePassAndTheNextRunsWhole) {
  const Bytes tar = ManyFiles(48, 150000);
  const std::string path = Write(InMembers(tar, 1));
  CountingPrefetchResources resources;
  workers_ = 4;
  resources_ = &resources;
  fake_.polls = 0;
  const Outcome whole = Pass(path, {});
  const int64_t polls = fake_.polls;
  EXPECT_EQ(whole.files.size(), 48u);
  for (const int64_t cancel_at : {polls / 4, polls / 2, polls * 3 / 4}) {
    SCOPED_TRACE("cancelled at poll " + std::to_string(cancel_at));
    NewContext();
    List(path);
    fake_.polls = 0;
    fake_.cancel_after_polls = cancel_at;
    const Outcome cancelled = Extract(path, {});
    fake_.cancel_after_polls = -1;
    EXPECT_LT(cancelled.files.size(), 48u);
    EXPECT_TRUE(fake_.Errors().empty()) << ::testing::PrintToString(fake_.Errors());
    EXPECT_EQ(resources.Running(), 0);
    const Outcome again = Extract(path, {});
    EXPECT_EQ(again.files, whole.files);
    EXPECT_EQ(again.calls, whole.calls);
  }
  EXPECT_EQ(resources.threads_started, 4u * 7u);
}

}  // namespace
}  // namespace gzfmt::testing
