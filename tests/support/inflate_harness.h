// What a test of the inflate decoder needs around it: an archive file holding a stream
// (with bytes before and after it), a recording fake host, a sink that collects the
// decoded bytes, a table allocator that counts blocks and can fail one, and zlib as the
// reference compressor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "deflate/decode_table.h"
#include "deflate/decoder_events.h"
#include "deflate/inflater.h"
#include "deflate/window_sink.h"
#include "gzip/archive_reader.h"
#include "gzip/host_decoder_events.h"
#include "host/host.h"
#include "tests/support/fake_host.h"
#include "tests/support/reference_inflater.h"

namespace gzfmt::testing {

// Collects every handed-over byte and logs each hand-over as "PutWindowBytes(n)" among
// the fake host's calls, so that one list shows hand-overs and cancellation polls in order.
// Given a reader, it also asks the archive position at each hand-over, as the decoded-data
// path does for its progress report (which empties the read cache under the decoder).
// It can also answer that it takes no more, as the tar stream does when its buffer fails.
class CollectingSink final : public deflate::WindowSink {
 public:
  explicit CollectingSink(FakeHost& fake, gzip::ArchiveReader* reader = nullptr)
      : fake_(fake), reader_(reader) {}
  bool PutWindowBytes(const uint8_t* window, uint32_t count) override;

  std::vector<uint8_t> output;
  // PutWindowBytes answers that the sink takes no more from hand-over number
  // refuse_after + 1 on (the bytes of that one are still collected); -1: never.
  int64_t refuse_after = -1;
  int64_t hand_overs = 0;  // PutWindowBytes calls so far

 private:
  FakeHost& fake_;
  gzip::ArchiveReader* reader_;
};

// A decoder's events, recorded in the host's words among the fake host's calls
// ("IsCancelled()=0", "ShowError(13,null)", "ShowError(5,null)"), so that a decoder that
// has no host shows the same list as one whose events go to the host. It answers the
// cancel poll as FakeHost does: true from poll number cancel_after_polls + 1 on.
class RecordingEvents final : public deflate::DecoderEvents {
 public:
  explicit RecordingEvents(FakeHost& log) : log_(log) {}
  bool CancelRequested() override;
  void InputFailed() override { log_.calls.push_back("ShowError(13,null)"); }
  void OutOfMemory() override { log_.calls.push_back("ShowError(5,null)"); }

  int64_t cancel_after_polls = -1;  // -1: never
  int64_t polls = 0;

 private:
  FakeHost& log_;
};

// Table blocks from the heap, counted; allocation number fail_at (1-based) fails.
class CountingTableAllocator final : public deflate::TableAllocator {
 public:
  deflate::DecodeEntry* Allocate(size_t entries) override;
  void Release(deflate::DecodeEntry* block) override;

  uint32_t fail_at = 0;      // 0: never
  uint32_t allocations = 0;  // attempts, the failed one included
  uint32_t releases = 0;
  std::vector<size_t> sizes;  // entries of each block handed out
  std::set<deflate::DecodeEntry*> live;
};

// A file in the system's temporary directory, removed when this goes.
class TempFile {
 public:
  explicit TempFile(std::span<const uint8_t> bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// An Inflater over an archive file made of `before`, `stream` and `after`, with the
// reader standing at the first byte of the stream.
class InflateFixture {
 public:
  explicit InflateFixture(std::span<const uint8_t> stream, std::span<const uint8_t> after = {},
                          std::span<const uint8_t> before = {});
  ~InflateFixture();

  // InflateBlock until a failure or the last block, then InflateFinish, as InflateMember
  // does; the block results are kept.
  void RunMember();
  // The archive position right behind the stream.
  uint64_t StreamEnd() const { return stream_end_; }
  // The host's calls, hand-overs included.
  const std::vector<std::string>& Calls() const { return fake.calls; }

  FakeHost fake;
  host::Host host;
  gzip::ArchiveReader reader;
  CollectingSink sink{fake, &reader};
  CountingTableAllocator tables;
  gzip::HostDecoderEvents events{host};
  std::unique_ptr<deflate::Inflater> inflater;
  std::vector<deflate::BlockResult> block_results;
  std::vector<uint32_t> last_flags;

 private:
  std::unique_ptr<TempFile> file_;
  uint64_t stream_end_ = 0;
};

// Everything the host and the callers can see of one stream's decoding.
struct Observation {
  std::vector<uint8_t> output;
  std::vector<std::string> calls;             // host calls and hand-overs, in order
  std::vector<deflate::BlockResult> results;  // of each InflateBlock
  std::vector<uint32_t> last_flags;
  uint64_t position_after = 0;  // TellArchive after InflateFinish
  int next_byte = 0;            // the byte read there (-1: none)
  bool input_failed = false;
  size_t tables_left = 0;  // table blocks not released after the stream (Inflater only)
  bool operator==(const Observation&) const = default;
};

struct ObserveOptions {
  int64_t cancel_after_polls = -1;     // as FakeHost's setting
  int64_t sink_refuses_after = -1;     // as CollectingSink's setting
  uint32_t fail_table_allocation = 0;  // Inflater only: this allocation fails (0: none)
};

// kInflater and kReference read an archive file and report to a fake host;
// kInflaterOnMemory is the Inflater on a MemorySource over the same bytes, its events
// recorded (RecordingEvents) and no host at all.
enum class Decoder { kInflater, kReference, kInflaterOnMemory };

// Decodes the stream that starts at `start` in an archive file holding `file` (or in
// memory): blocks until a failure or the last one, then InflateFinish.
Observation Observe(Decoder decoder, std::span<const uint8_t> file, uint64_t start,
                    const ObserveOptions& options = {});

// A deterministic generator with 32-bit results (std::mt19937 gives unsigned long).
class TestRandom {
 public:
  using result_type = uint32_t;
  explicit TestRandom(uint32_t seed) : engine_(seed) {}
  uint32_t operator()() { return static_cast<uint32_t>(engine_()); }
  static constexpr uint32_t min() { return 0; }
  static constexpr uint32_t max() { return 0xFFFFFFFF; }

 private:
  std::mt19937 engine_;
};

// Test data, deterministic for a seed.
std::vector<uint8_t> TextLike(size_t size, uint32_t seed);
std::vector<uint8_t> BinaryLike(size_t size, uint32_t seed);
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);
std::vector<uint8_t> LongRuns(size_t size, uint32_t seed);

}  // namespace gzfmt::testing
