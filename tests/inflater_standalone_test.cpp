// The decoder on its own, as a worker thread would run it: compressed bytes from memory,
// events recorded rather than sent to a host, the sink given with each call. Two such
// decoders in one process share nothing, and a decoder's state saved between two blocks
// lets a fresh decoder go on from there.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "deflate/block_boundary.h"
#include "deflate/format.h"
#include "deflate/inflater.h"
#include "deflate/memory_source.h"
#include "gzip/archive_reader.h"
#include "tests/support/case_name.h"
#include "tests/support/deflate_bit_writer.h"
#include "tests/support/fake_host.h"
#include "tests/support/inflate_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace gzfmt::testing {
namespace {

constexpr uint32_t kWindow = deflate::Inflater::kWindowSize;

// zlib with a small symbol buffer (memory level 2), which ends a block every few hundred
// symbols: many block boundaries, most of them inside a byte.
std::vector<uint8_t> ManyBlocks(std::span<const uint8_t> data, int level,
                                int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, kZlibRaw, 2, strategy) != Z_OK)
    return {};
  return DeflateToEnd(z, data, 16);
}

// One decoder with everything around it.
struct MemoryRun {
  explicit MemoryRun(std::span<const uint8_t> stream) : source(stream) {}

  deflate::MemorySource source;
  FakeHost log;  // hand-overs and events, in order; no host call is made
  RecordingEvents events{log};
  CollectingSink sink{log};
  std::unique_ptr<deflate::Inflater> decoder = std::make_unique<deflate::Inflater>(source, events);
  uint32_t blocks = 0;
  bool ended = false;

  // One block; false once the stream has ended (or failed).
  bool NextBlock() {
    uint32_t last = 0;
    const deflate::BlockResult result = decoder->InflateBlock(sink, &last);
    ++blocks;
    if (result != deflate::BlockResult::kOk || last != 0) {
      decoder->InflateFinish(sink);
      ended = true;
    }
    return !ended;
  }
};

TEST(InflaterStandalone, TwoDecodersTakingTurnsBlockByBlockEachDecodeTheirOwnStream) {
  const std::vector<uint8_t> text = TextLike(6 * kWindow + 123, 31);
  const std::vector<uint8_t> binary = BinaryLike(5 * kWindow + 7, 32);
  const std::vector<uint8_t> text_stream = ManyBlocks(text, 6);
  const std::vector<uint8_t> binary_stream = ManyBlocks(binary, 9);
  MemoryRun first(text_stream);
  MemoryRun second(binary_stream);
  first.decoder->ResetBitState();
  second.decoder->ResetBitState();
  while (!first.ended || !second.ended) {
    if (!first.ended)
      first.NextBlock();
    if (!second.ended)
      second.NextBlock();
  }
  EXPECT_GT(first.blocks, 50u);
  EXPECT_GT(second.blocks, 50u);
  EXPECT_TRUE(first.sink.output == text);
  EXPECT_TRUE(second.sink.output == binary);
  EXPECT_EQ(first.source.Position(), text_stream.size());
  EXPECT_EQ(second.source.Position(), binary_stream.size());
  EXPECT_TRUE(first.log.Errors().empty());
  EXPECT_TRUE(second.log.Errors().empty());
}

// --- Saved at a block boundary, resumed by another decoder ----------------------------

using deflate::BlockBoundary;

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Dynamic and stored blocks, a few hundred symbols each.
std::vector<uint8_t> ZlibSmallBlocks() {
  return ManyBlocks(Joined({TextLike(200000, 51), RandomBytes(30000, 52), LongRuns(100000, 53)}),
                    6);
}

std::vector<uint8_t> ZlibFixedBlocks() {
  return ManyBlocks(BinaryLike(150000, 54), 6, Z_FIXED);
}

// Every kind of block by hand, with matches that reach back across the boundaries as far
// as a distance goes: a stored block longer than a window, fixed and dynamic blocks, an
// empty stored block (a boundary on a byte) and a one-literal block.
std::vector<uint8_t> EveryKindOfBlock() {
  std::vector<uint32_t> literals(deflate::kMaxLiteralLengthCodes);
  std::iota(literals.begin(), literals.end(), 0u);
  std::vector<uint32_t> distances(deflate::kMaxDistanceCodes);
  std::iota(distances.begin(), distances.end(), 0u);
  const DynamicCode code = MakeDynamicCode(CompleteLengths(literals.size(), literals),
                                           CompleteLengths(distances.size(), distances));
  DeflateBitWriter stream;
  stream.StoredBlock(false, RandomBytes(40000, 55));
  stream.BlockHeader(false, deflate::kBlockFixed);
  stream.FixedMatch(258, 32768);
  stream.FixedLiteral('x');
  stream.FixedMatch(100, 1);
  stream.FixedEnd();
  stream.DynamicHeader(false, code);
  stream.DynamicMatch(code, 258, 32768);
  stream.DynamicLiteral(code, 'y');
  stream.DynamicMatch(code, 50, 3000);
  stream.DynamicLiteral(code, deflate::kEndOfBlock);
  stream.StoredBlock(false, {});
  stream.BlockHeader(false, deflate::kBlockFixed);
  stream.FixedLiteral('z');
  stream.FixedEnd();
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedMatch(258, 32768);
  stream.FixedMatch(258, 20000);
  stream.FixedEnd();
  return stream.Bytes();
}

struct ResumeCase {
  const char* what;
  std::vector<uint8_t> (*stream)();
};

class ResumeTest : public ::testing::TestWithParam<ResumeCase> {};

void ExpectSameBoundary(const BlockBoundary& seen, const BlockBoundary& expected) {
  EXPECT_EQ(seen.input_offset, expected.input_offset);
  EXPECT_EQ(seen.bits, expected.bits);
  EXPECT_EQ(seen.bit_count, expected.bit_count);
  EXPECT_EQ(seen.output_offset, expected.output_offset);
  EXPECT_TRUE(seen.history == expected.history) << "history at " << expected.output_offset;
}

TEST_P(ResumeTest, DecoderResumedAtASavedBoundaryGivesTheSameBytesToTheEnd) {
  const std::vector<uint8_t> stream = GetParam().stream();
  const ZlibInflated zlib = ZlibInflate(stream, kZlibRaw);
  ASSERT_TRUE(zlib.ended);
  ASSERT_EQ(zlib.consumed, stream.size());
  const std::vector<uint8_t>& bytes = zlib.bytes;

  // The whole stream, its state saved in front of every block.
  MemoryRun whole(stream);
  whole.decoder->ResetBitState();
  std::vector<std::unique_ptr<BlockBoundary>> saved;
  do {
    auto boundary = std::make_unique<BlockBoundary>();
    ASSERT_TRUE(whole.decoder->SaveBoundary(boundary.get())) << "before block " << saved.size();
    saved.push_back(std::move(boundary));
  } while (whole.NextBlock());
  ASSERT_TRUE(whole.sink.output == bytes);
  ASSERT_GE(saved.size(), 6u);

  // Each boundary holds what zlib decoded in front of it: the last 32 KiB, zeros before
  // the stream's first byte.
  for (const auto& boundary : saved) {
    ASSERT_LE(boundary->output_offset, bytes.size());
    ASSERT_LT(boundary->bit_count, 8u);
    std::vector<uint8_t> history(kWindow, 0);
    const auto offset = static_cast<size_t>(boundary->output_offset);
    const size_t before = std::min<size_t>(offset, kWindow);
    std::copy(bytes.begin() + static_cast<long>(offset - before),
              bytes.begin() + static_cast<long>(offset), history.end() - static_cast<long>(before));
    ASSERT_TRUE(std::equal(history.begin(), history.end(), boundary->history.begin()))
        << "history at " << boundary->output_offset;
  }

  // Twelve of them, spread over the stream with the first and the last: a fresh decoder
  // on the input from there on stands at that very boundary, passes the later ones and
  // ends where the whole stream ended, with the bytes behind the boundary.
  for (size_t pick = 0; pick < 12; ++pick) {
    const size_t index = pick * (saved.size() - 1) / 11;
    const BlockBoundary& at = *saved[index];
    ASSERT_LE(at.input_offset, stream.size());
    MemoryRun resumed(
        std::span<const uint8_t>(stream).subspan(static_cast<size_t>(at.input_offset)));
    resumed.decoder->ResumeAt(at);
    auto again = std::make_unique<BlockBoundary>();
    ASSERT_TRUE(resumed.decoder->SaveBoundary(again.get()));
    ExpectSameBoundary(*again, at);
    while (resumed.NextBlock()) {
      if (resumed.blocks == 1) {
        ASSERT_TRUE(resumed.decoder->SaveBoundary(again.get()));
        ExpectSameBoundary(*again, *saved[index + 1]);
      }
    }
    EXPECT_EQ(resumed.blocks, saved.size() - index) << "from block " << index;
    EXPECT_TRUE(std::equal(resumed.sink.output.begin(), resumed.sink.output.end(),
                           bytes.begin() + static_cast<long>(at.output_offset), bytes.end()))
        << "from block " << index;
    EXPECT_EQ(resumed.sink.output.size(), bytes.size() - at.output_offset);
    EXPECT_EQ(at.input_offset + resumed.source.Position(), stream.size());
    EXPECT_TRUE(resumed.log.Errors().empty());
  }
}

TEST_P(ResumeTest, DecoderResumedOnTheArchiveReaderGoesOnFromTheBoundaryToo) {
  const std::vector<uint8_t> stream = GetParam().stream();
  MemoryRun whole(stream);
  whole.decoder->ResetBitState();
  const size_t middle_block = 3;
  for (size_t block = 0; block < middle_block; ++block)
    ASSERT_TRUE(whole.NextBlock());
  auto at = std::make_unique<BlockBoundary>();
  ASSERT_TRUE(whole.decoder->SaveBoundary(at.get()));
  while (whole.NextBlock()) {
  }

  TempDir dir;
  WriteFile(dir.File("stream"), stream);
  gzip::ArchiveReader reader;
  ASSERT_TRUE(reader.OpenArchive(dir.File("stream").c_str()));
  reader.SeekArchive(platform::SeekOrigin::kStart, static_cast<int64_t>(at->input_offset));
  FakeHost log;
  RecordingEvents events(log);
  CollectingSink sink(log, &reader);
  auto decoder = std::make_unique<deflate::Inflater>(reader, events);
  decoder->ResumeAt(*at);
  uint32_t last = 0;
  deflate::BlockResult result = deflate::BlockResult::kOk;
  do {
    result = decoder->InflateBlock(sink, &last);
  } while (result == deflate::BlockResult::kOk && last == 0);
  decoder->InflateFinish(sink);
  EXPECT_EQ(result, deflate::BlockResult::kOk);
  EXPECT_TRUE(std::equal(sink.output.begin(), sink.output.end(),
                         whole.sink.output.begin() + static_cast<long>(at->output_offset),
                         whole.sink.output.end()));
  EXPECT_EQ(sink.output.size(), whole.sink.output.size() - at->output_offset);
  EXPECT_EQ(reader.TellArchive(), stream.size());
  EXPECT_TRUE(log.Errors().empty());
  reader.CloseArchive();
}

INSTANTIATE_TEST_SUITE_P(InflaterStandalone, ResumeTest,
                         ::testing::Values(ResumeCase{"zlib_small_blocks", &ZlibSmallBlocks},
                                           ResumeCase{"zlib_fixed_blocks", &ZlibFixedBlocks},
                                           ResumeCase{"every_kind_of_block", &EveryKindOfBlock}),
                         CaseName{});

// Where no block boundary is, nothing is saved and the boundary given is left alone.
struct RefusalCase {
  const char* what;
  std::vector<uint8_t> stream;
  int64_t cancel_after_polls;
  bool saves;
};

// One fixed block of three windows of zeros.
std::vector<uint8_t> LongFixedBlock(bool last) {
  DeflateBitWriter stream;
  stream.BlockHeader(last, deflate::kBlockFixed);
  stream.FixedLiteral(0);
  for (uint32_t i = 0; i < 3 * kWindow / 258; ++i)
    stream.FixedMatch(258, 1);
  stream.FixedEnd();
  return stream.Bytes();
}

std::vector<uint8_t> Type3Block() {
  DeflateBitWriter stream;
  stream.BlockHeader(false, 3);
  return stream.Bytes();
}

std::vector<uint8_t> StoredBlockCutShort() {
  DeflateBitWriter stream;
  stream.StoredLengths(false, 100, static_cast<uint16_t>(~100));
  stream.Raw(RandomBytes(10, 56));
  return stream.Bytes();
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, SavesOnlyAfterABlockDecodedToItsEnd) {
  const RefusalCase& c = GetParam();
  MemoryRun run(c.stream);
  run.events.cancel_after_polls = c.cancel_after_polls;
  run.decoder->ResetBitState();
  uint32_t last = 0;
  run.decoder->InflateBlock(run.sink, &last);
  auto boundary = std::make_unique<BlockBoundary>();
  boundary->output_offset = 12345;
  EXPECT_EQ(run.decoder->SaveBoundary(boundary.get()), c.saves);
  if (!c.saves) {
    EXPECT_EQ(boundary->output_offset, 12345u) << "a refused save leaves the boundary alone";
  }
  run.decoder->InflateFinish(run.sink);
  EXPECT_FALSE(run.decoder->SaveBoundary(boundary.get())) << "after InflateFinish";
}

INSTANTIATE_TEST_SUITE_P(
    InflaterStandalone, RefusalTest,
    ::testing::Values(RefusalCase{"whole_block", LongFixedBlock(false), -1, true},
                      RefusalCase{"block_stopped_by_a_cancel", LongFixedBlock(false), 1, false},
                      RefusalCase{"failed_block", Type3Block(), -1, false},
                      RefusalCase{"input_ran_out", StoredBlockCutShort(), -1, false}),
    CaseName{});

}  // namespace
}  // namespace gzfmt::testing
