// The decoder on its own, as a worker thread would run it: compressed bytes from memory,
// events recorded rather than sent to a host, the sink given with each call. Two such
// decoders in one process share nothing.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "deflate/inflater.h"
#include "deflate/memory_source.h"
#include "tests/support/fake_host.h"
#include "tests/support/inflate_harness.h"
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
    const int result = decoder->InflateBlock(sink, &last);
    ++blocks;
    if (result != deflate::kBlockOk || last != 0) {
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

}  // namespace
}  // namespace gzfmt::testing
