// The inflate decoder against two controls:
//  - zlib, on streams it produces at every level and strategy: the output equals the
//    input and the archive stands exactly behind the stream, whatever follows it;
//  - the reference decoder (tests/support/reference_inflater.h), the plainest decoder we
//    could write, which fetches one byte at a time: on any input, valid or not, both
//    must show the host exactly the same thing (bytes, hand-overs, polls, errors, block
//    results, final archive position).
// Wherever the reference is compared, the decoder also runs on a memory source with its
// events recorded instead of going to a host, and must do and report exactly what it
// does on the archive reader: where its input comes from changes nothing.
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "deflate/inflater.h"
#include "tests/support/case_name.h"
#include "tests/support/deflate_bit_writer.h"
#include "tests/support/inflate_harness.h"
#include "tests/support/zlib_reference.h"

namespace gzfmt::testing {
namespace {

constexpr uint32_t kWindow = deflate::Inflater::kWindowSize;

// Every byte differs, so next_byte alone shows where the archive stands: at the trailer it is
// 0xA1, and one byte too far it would be 0xA2.
const std::vector<uint8_t> kTrailer = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

std::vector<uint8_t> Concat(std::span<const uint8_t> a, std::span<const uint8_t> b,
                            std::span<const uint8_t> c = {}) {
  std::vector<uint8_t> all(a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  return all;
}

// Decodes with both decoders, and with the real one on a memory source too, and expects
// the same observation; returns the real one's.
Observation ObserveWithControls(std::span<const uint8_t> file, uint64_t start,
                                const ObserveOptions& options = {}) {
  const Observation real = Observe(Decoder::kInflater, file, start, options);
  // All three runs get the same file, start and options, so a difference can come only from the
  // decoder or from where its input comes from.
  const Observation on_memory = Observe(Decoder::kInflaterOnMemory, file, start, options);
  EXPECT_TRUE(on_memory == real) << "on a memory source the decoder behaves otherwise";
  const Observation control = Observe(Decoder::kReference, file, start, options);
  // The sizes are compared before the bytes because this check prints both numbers, while the next
  // one says only that something differs. These are EXPECTs and not ASSERTs: the function returns
  // a value, which ASSERT does not allow, and one run then reports every field that disagrees.
  EXPECT_EQ(real.output.size(), control.output.size());
  EXPECT_TRUE(real.output == control.output) << "decoded bytes differ";
  EXPECT_EQ(real.calls, control.calls);
  EXPECT_EQ(real.results, control.results);
  EXPECT_EQ(real.last_flags, control.last_flags);
  EXPECT_EQ(real.position_after, control.position_after);
  EXPECT_EQ(real.next_byte, control.next_byte);
  EXPECT_EQ(real.input_failed, control.input_failed);
  return real;
}

// A zlib stream decoded with a trailer behind it: the input back, nothing reported, the
// archive at the trailer.
void ExpectRoundTrip(const std::vector<uint8_t>& input, int level, int strategy,
                     bool with_control) {
  const std::vector<uint8_t> stream = ZlibDeflate(input, level, strategy);
  // Even empty input compresses to at least one block, so an empty vector means that zlib produced
  // nothing. ASSERT leaves only this function; the calling test goes on with its next check.
  ASSERT_FALSE(stream.empty());
  const std::vector<uint8_t> file = Concat(stream, kTrailer);
  // Without the controls only the decoder on the archive reader runs, which keeps large inputs
  // affordable. The expectations below hold either way.
  const Observation seen =
      with_control ? ObserveWithControls(file, 0) : Observe(Decoder::kInflater, file, 0);
  EXPECT_TRUE(seen.output == input) << "output differs from the input";
  EXPECT_EQ(seen.output.size(), input.size());
  // The last entries belong to the block at which decoding stopped. kOk together with a flag of 1
  // means it stopped because the final block was done, which correct output alone would not prove.
  EXPECT_EQ(seen.results.back(), deflate::BlockResult::kOk);
  EXPECT_EQ(seen.last_flags.back(), 1u);
  EXPECT_FALSE(seen.input_failed);
  EXPECT_EQ(seen.position_after, stream.size());
  EXPECT_EQ(seen.next_byte, kTrailer[0]);
}

// --- zlib at every level and strategy --------------------------------------------------

enum class Kind { kText, kBinary, kRandom, kRuns };

std::vector<uint8_t> Make(Kind kind, size_t size, uint32_t seed) {
  switch (kind) {
    case Kind::kText:
      return TextLike(size, seed);
    case Kind::kBinary:
      return BinaryLike(size, seed);
    case Kind::kRandom:
      return RandomBytes(size, seed);
    case Kind::kRuns:
      return LongRuns(size, seed);
  }
  // Each enumerator returns above; this line only gives the function a value on the path behind
  // the switch. A new Kind without a case would silently test empty input.
  return {};
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "text";
    case Kind::kBinary:
      return "binary";
    case Kind::kRandom:
      return "random";
    case Kind::kRuns:
      return "runs";
  }
  return "";
}

// These words become part of test names, where GoogleTest accepts letters, digits and underscores
// and wants each name to be unique. Two strategies without a case here would both give an empty
// word, and their tests would collide.
const char* StrategyName(int strategy) {
  switch (strategy) {
    case Z_DEFAULT_STRATEGY:
      return "default";
    case Z_FILTERED:
      return "filtered";
    case Z_HUFFMAN_ONLY:
      return "huffman_only";
    case Z_RLE:
      return "rle";
    case Z_FIXED:
      return "fixed";
  }
  return "";
}

struct ZlibCase {
  Kind kind;
  int level;
  int strategy;
};

class ZlibLevelsTest : public ::testing::TestWithParam<ZlibCase> {};

TEST_P(ZlibLevelsTest, DecodesWhatZlibMadeAndStopsAtTheTrailer) {
  const ZlibCase& c = GetParam();
  // Large enough for several blocks and windows; random data compresses little.
  const size_t size = c.kind == Kind::kRandom ? 70000 : 180000;
  // The seed follows the level, 100 for level 0 up to 109 for level 9. The five strategies of one
  // level therefore ask for the same input, and a failure in just one of them points at the way it
  // was encoded.
  ExpectRoundTrip(Make(c.kind, size, 100 + static_cast<uint32_t>(c.level)), c.level, c.strategy,
                  true);
}

std::vector<ZlibCase> ZlibCases() {
  std::vector<ZlibCase> cases;
  // The full product: 4 kinds, 10 levels and 5 strategies make 200 cases.
  for (const Kind kind : {Kind::kText, Kind::kBinary, Kind::kRandom, Kind::kRuns}) {
    for (int level = 0; level <= 9; ++level) {
      for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
        cases.push_back({kind, level, strategy});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Inflater, ZlibLevelsTest, ::testing::ValuesIn(ZlibCases()),
                         [](const ::testing::TestParamInfo<ZlibCase>& param_info) {
                           // All three fields go into the name to keep it unique, for example
                           // text_level6_default.
                           return std::string(KindName(param_info.param.kind)) + "_level" +
                                  std::to_string(param_info.param.level) + "_" +
                                  StrategyName(param_info.param.strategy);
                         });

struct SizeCase {
  size_t size;
  int level;
  int strategy;
};

class ZlibSizesTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ZlibSizesTest, DecodesEverySizeAroundTheBoundaries) {
  const SizeCase& c = GetParam();
  // The text run goes through all the controls; the random run below checks only the round trip.
  // Size 0 is a real case: no output, yet a final block must be reported and the archive must
  // stand at the trailer.
  ExpectRoundTrip(Make(Kind::kText, c.size, static_cast<uint32_t>(c.size)), c.level, c.strategy,
                  true);
  ExpectRoundTrip(Make(Kind::kRandom, c.size, static_cast<uint32_t>(c.size) + 1), c.level,
                  c.strategy, false);
}

std::vector<SizeCase> SizeCases() {
  std::vector<SizeCase> cases;
  // The sizes lie around the shortest match (3), the longest (258), 8192, and one and two windows.
  // The last one leaves 5 bytes over after three full windows.
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{258}, size_t{259}, size_t{8191},
        size_t{8192}, size_t{8193}, size_t{kWindow - 1}, size_t{kWindow}, size_t{kWindow + 1},
        size_t{2 * kWindow - 1}, size_t{2 * kWindow}, size_t{2 * kWindow + 1},
        size_t{3 * kWindow + 5}}) {
    for (const int level : {0, 1, 6, 9}) {
      cases.push_back({size, level, Z_DEFAULT_STRATEGY});
      cases.push_back({size, level, Z_FIXED});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Inflater, ZlibSizesTest, ::testing::ValuesIn(SizeCases()),
                         [](const ::testing::TestParamInfo<SizeCase>& param_info) {
                           return "size" + std::to_string(param_info.param.size) + "_level" +
                                  std::to_string(param_info.param.level) + "_" +
                                  StrategyName(param_info.param.strategy);
                         });

TEST(Inflater, DecodesALargeMixedStreamThroughManyCacheFillsAndWindows) {
  std::vector<uint8_t> input = TextLike(600000, 1);
  const std::vector<uint8_t> binary = BinaryLike(400000, 2);
  const std::vector<uint8_t> runs = LongRuns(300000, 3);
  input.insert(input.end(), binary.begin(), binary.end());
  input.insert(input.end(), runs.begin(), runs.end());
  // 1,300,000 bytes in all, more than 39 windows. The controls are left out, so only the round
  // trip is checked.
  ExpectRoundTrip(input, 6, Z_DEFAULT_STRATEGY, false);
  ExpectRoundTrip(input, 9, Z_DEFAULT_STRATEGY, false);
}

// Data made of copies at chosen distances, and a greedy encoder into fixed blocks that
// looks for matches at exactly those distances: zlib never reaches back further than
// 32506 bytes, and this covers every distance class of the match copy (1, below 8, below
// 16, far) up to 32768, with the fast loop doing most of the work.
const uint32_t kDistances[] = {1,   2,    3,     5,     7,     8,     9,     15,    16,    17,   31,
                               100, 1000, 32752, 32753, 32760, 32761, 32765, 32766, 32767, 32768};

std::vector<uint8_t> CopiesAtDistances(size_t size, uint32_t seed) {
  TestRandom random(seed);
  // The random start is longer than the largest distance, so the index data.size() - distance
  // below cannot fall under zero. With less than 32768 bytes here the far copies would read in
  // front of the vector.
  std::vector<uint8_t> data = RandomBytes(kWindow + 5000, seed);
  while (data.size() < size) {
    if (random() % 4 == 0) {
      data.push_back(static_cast<uint8_t>(random()));
      continue;
    }
    const uint32_t distance = kDistances[random() % std::size(kDistances)];
    // Lengths run from 3 to 302. Those above 258 do not fit into one match, so the encoder has to
    // split them.
    const uint32_t length = 3 + random() % 300;
    // One byte at a time, with data.size() growing on each turn, so a copy may read bytes it has
    // just written. At distance 3, a tail of abc continues as abcabc, which is how a deflate match
    // overlaps itself; a block copy would not give that.
    for (uint32_t i = 0; i < length; ++i)
      data.push_back(data[data.size() - distance]);
  }
  // The last copy may overshoot by up to 301 bytes, which are cut off here. A size below the
  // random start just shortens that start.
  data.resize(size);
  return data;
}

std::vector<uint8_t> EncodeWithChosenDistances(const std::vector<uint8_t>& data) {
  DeflateBitWriter stream;
  size_t at = 0;
  size_t block_symbols = 0;
  stream.BlockHeader(false, 1);
  while (at < data.size()) {
    uint32_t best_length = 0;
    uint32_t best_distance = 0;
    for (const uint32_t distance : kDistances) {
      // A match may not reach in front of the data. At position 0 no distance qualifies, so the
      // first symbol is a literal; at position 5 the distances 1, 2, 3 and 5 are tried.
      if (distance > at)
        continue;
      uint32_t length = 0;
      while (length < 258 && at + length < data.size() &&
             data[at + length] == data[at + length - distance])
        ++length;
      // The comparison is strict and the distances ascend, so the shortest distance wins a tie. A
      // run of equal bytes is coded at distance 1, although 2 and 3 may match just as far.
      if (length > best_length) {
        best_length = length;
        best_distance = distance;
      }
    }
    // Deflate has no match shorter than 3. The test also catches the case in which nothing matched
    // and best_distance is still 0.
    if (best_length >= 3) {
      stream.FixedMatch(best_length, best_distance);
      at += best_length;
    } else {
      stream.FixedLiteral(data[at++]);
    }
    if (++block_symbols == 5000) {  // several blocks, so that matches cross them
      stream.FixedEnd();
      stream.BlockHeader(false, 1);
      block_symbols = 0;
    }
  }
  // The loop always leaves a block open, an empty one if the data ended right on a 5000th symbol.
  // It is closed here, and an empty block with the last flag ends the stream, so the loop need not
  // know in advance which block is the last.
  stream.FixedEnd();
  stream.BlockHeader(true, 1);
  stream.FixedEnd();
  return stream.Bytes();
}

TEST(Inflater, DecodesMatchesOfEveryDistanceClassUpTo32768) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    // 197,607 bytes: six windows and 999 bytes more, so the output ends inside a window.
    const std::vector<uint8_t> input = CopiesAtDistances(6 * kWindow + 999, seed);
    const std::vector<uint8_t> stream = EncodeWithChosenDistances(input);
    const Observation seen = ObserveWithControls(Concat(stream, kTrailer), 0);
    EXPECT_TRUE(seen.output == input);
    EXPECT_EQ(seen.position_after, stream.size());
  }
}

// --- Whatever surrounds the stream -----------------------------------------------------

struct SurroundingCase {
  uint32_t before;
  uint32_t after;
};

class SurroundingsTest : public ::testing::TestWithParam<SurroundingCase> {};

TEST_P(SurroundingsTest, StandsExactlyBehindTheStreamWhateverFollowsIt) {
  const std::vector<uint8_t> input = TextLike(50000, 5);
  for (const int level : {0, 1, 9}) {
    const std::vector<uint8_t> stream = ZlibDeflate(input, level, Z_DEFAULT_STRATEGY);
    const std::vector<uint8_t> before(GetParam().before, 0x5A);
    // Counting up from 0xC0 makes the first byte behind the stream recognisable. The values repeat
    // after 256 bytes, so with long tails the position check is the one that settles the place.
    std::vector<uint8_t> after(GetParam().after);
    for (size_t i = 0; i < after.size(); ++i)
      after[i] = static_cast<uint8_t>(0xC0 + i);
    const Observation seen = ObserveWithControls(Concat(before, stream, after), before.size());
    EXPECT_TRUE(seen.output == input);
    // With 0 or 1 bytes behind the stream, fetching ahead may meet the end of the file, so no
    // fixed position is demanded. The output must still be right, and the decoders must still
    // agree with each other.
    if (GetParam().after >= 2) {
      // The byte-at-a-time decoder reads at most 2 bytes beyond the stream.
      EXPECT_FALSE(seen.input_failed);
      EXPECT_EQ(seen.position_after, before.size() + stream.size());
      EXPECT_EQ(seen.next_byte, 0xC0);
    }
  }
}

std::vector<SurroundingCase> SurroundingCases() {
  std::vector<SurroundingCase> cases;
  // The larger values put the stream's first byte shortly before, on and just behind offset 8192.
  // With the ten tails this makes 70 cases.
  for (const uint32_t before : {0u, 1u, 8180u, 8189u, 8191u, 8192u, 8193u}) {
    for (const uint32_t after : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 16u, 17u, 10000u})
      cases.push_back({before, after});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Inflater, SurroundingsTest, ::testing::ValuesIn(SurroundingCases()),
                         [](const ::testing::TestParamInfo<SurroundingCase>& param_info) {
                           return "before" + std::to_string(param_info.param.before) + "_after" +
                                  std::to_string(param_info.param.after);
                         });

// --- Anything else: damaged, cut and random input ------------------------------------

TEST(Inflater, BehavesLikeTheReferenceOnRandomBytes) {
  TestRandom random(2024);
  for (int round = 0; round < 400; ++round) {
    const std::vector<uint8_t> bytes = RandomBytes(1 + random() % 3000, random());
    const uint32_t after = random() % 20;
    // The result is dropped on purpose: there is no known right output for random bytes, so
    // agreement between the decoders is the whole test. The tail is 0 to 19 bytes long.
    ObserveWithControls(Concat(bytes, std::vector<uint8_t>(after, 0x77)), 0);
  }
}

TEST(Inflater, BehavesLikeTheReferenceOnDamagedStreams) {
  TestRandom random(1952);
  const std::vector<uint8_t> input = TextLike(3 * kWindow, 9);
  for (const int level : {1, 6, 9}) {
    const std::vector<uint8_t> stream = ZlibDeflate(input, level, Z_DEFAULT_STRATEGY);
    for (int round = 0; round < 20; ++round) {
      // A fresh copy in each round keeps the damage from adding up. One to four single bits are
      // flipped; two flips may hit the same bit and cancel out, which does no harm since only
      // agreement is checked.
      std::vector<uint8_t> damaged = stream;
      const uint32_t flips = 1 + random() % 4;
      for (uint32_t i = 0; i < flips; ++i)
        damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      ObserveWithControls(Concat(damaged, kTrailer), 0);
    }
  }
}

TEST(Inflater, BehavesLikeTheReferenceOnStreamsCutShort) {
  const std::vector<uint8_t> input = BinaryLike(4 * kWindow, 10);
  for (const int level : {0, 1, 9}) {
    const std::vector<uint8_t> stream = ZlibDeflate(input, level, Z_DEFAULT_STRATEGY);
    // The cuts fall in the first bytes, in the middle and close to the end. The subtractions need
    // a stream longer than 3 bytes, which four windows of input provide.
    for (const size_t cut : {size_t{1}, size_t{2}, size_t{5}, stream.size() / 3, stream.size() / 2,
                             stream.size() - 3, stream.size() - 1}) {
      // No trailer here, so the input really ends at the cut. Losing just the last byte must fail
      // as well, because that byte still holds at least one bit of the stream.
      const Observation seen = ObserveWithControls(std::span(stream).first(cut), 0);
      EXPECT_TRUE(seen.input_failed) << cut;
    }
  }
}

class CancelAtTest : public ::testing::TestWithParam<int> {};

TEST_P(CancelAtTest, BehavesLikeTheReferenceWhenCancelledAtAnyHandOver) {
  // 163,917 bytes: five full windows and a tail of 77, so there are five full hand-overs at which
  // to stop.
  const std::vector<uint8_t> input = TextLike(5 * kWindow + 77, 12);
  for (const int level : {0, 6}) {
    const std::vector<uint8_t> stream = ZlibDeflate(input, level, Z_DEFAULT_STRATEGY);
    ObserveOptions options;
    options.cancel_after_polls = GetParam();
    const Observation seen = ObserveWithControls(Concat(stream, kTrailer), 0, options);
    const size_t windows = std::min<size_t>(static_cast<size_t>(GetParam()) + 1, 5);
    // The window handed over at the cancelling poll still counts as output: parameter 0 gives one
    // window, 32768 bytes, and parameter 4 gives five without the tail. Parameter 5 lets the whole
    // input through.
    if (GetParam() < 5)
      EXPECT_EQ(seen.output.size(), windows * kWindow);
    else
      EXPECT_TRUE(seen.output == input);
  }
}

// Range leaves out its end, so the values are 0 to 5: one stop for each full window and one run to
// the end.
INSTANTIATE_TEST_SUITE_P(Inflater, CancelAtTest, ::testing::Range(0, 6));

class SinkRefusesAtTest : public ::testing::TestWithParam<int> {};

TEST_P(SinkRefusesAtTest, BehavesLikeTheReferenceWhenTheSinkTakesNoMoreAtAnyHandOver) {
  const std::vector<uint8_t> input = TextLike(5 * kWindow + 77, 13);
  for (const int level : {0, 6}) {
    const std::vector<uint8_t> stream = ZlibDeflate(input, level, Z_DEFAULT_STRATEGY);
    ObserveOptions options;
    options.sink_refuses_after = GetParam();
    const Observation seen = ObserveWithControls(Concat(stream, kTrailer), 0, options);
    // Unlike a cancel, a refusing sink does not stop the decoding. With parameter 2 the output
    // stays at three windows, 98304 bytes, yet the final block is still reached and reported as
    // kOk.
    if (GetParam() < 5) {
      EXPECT_EQ(seen.output.size(), static_cast<size_t>(GetParam() + 1) * kWindow);
      EXPECT_EQ(seen.last_flags.back(), 1u);
      EXPECT_EQ(seen.results.back(), deflate::BlockResult::kOk);
    } else {
      EXPECT_TRUE(seen.output == input);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inflater, SinkRefusesAtTest, ::testing::Range(0, 6));

// --- The reference on its own ----------------------------------------------------------
// The comparisons above are only as good as the reference, so zlib checks it directly:
// the same bytes, and no input fetched beyond what zlib's inflate needs when it is fed one
// byte at a time.

struct ReferenceCase {
  const char* what;
  int level;
  int strategy;
};

class ReferenceOnZlibTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceOnZlibTest, DecodesWhatZlibDecodesAndTakesNoByteBehindTheStream) {
  std::vector<uint8_t> input = TextLike(2 * kWindow + 300, 21);
  const std::vector<uint8_t> binary = BinaryLike(kWindow + 99, 22);
  input.insert(input.end(), binary.begin(), binary.end());
  const std::vector<uint8_t> stream = ZlibDeflate(input, GetParam().level, GetParam().strategy);
  const ZlibInflated zlib = ZlibInflate(stream, kZlibRaw);
  ASSERT_TRUE(zlib.ended);
  // With nothing behind the stream too: the last code ends in its last byte, so a byte
  // more would be a read that fails.
  for (const bool trailer : {true, false}) {
    SCOPED_TRACE(trailer ? "with a trailer" : "at the end of the file");
    const Observation seen =
        Observe(Decoder::kReference, trailer ? Concat(stream, kTrailer) : stream, 0);
    EXPECT_TRUE(seen.output == zlib.bytes) << "decoded bytes differ from zlib's";
    EXPECT_EQ(seen.results.back(), deflate::BlockResult::kOk);
    EXPECT_EQ(seen.last_flags.back(), 1u);
    EXPECT_FALSE(seen.input_failed);
    EXPECT_EQ(seen.position_after, zlib.consumed);
    EXPECT_EQ(seen.next_byte, trailer ? kTrailer[0] : -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceOnZlibTest,
                         ::testing::Values(ReferenceCase{"stored", 0, Z_DEFAULT_STRATEGY},
                                           ReferenceCase{"level1", 1, Z_DEFAULT_STRATEGY},
                                           ReferenceCase{"level6", 6, Z_DEFAULT_STRATEGY},
                                           ReferenceCase{"level9", 9, Z_DEFAULT_STRATEGY},
                                           ReferenceCase{"huffman_only", 6, Z_HUFFMAN_ONLY},
                                           ReferenceCase{"rle", 6, Z_RLE},
                                           ReferenceCase{"fixed", 6, Z_FIXED}),
                         testing::CaseName{});

// Hand-overs logged before the input failure (all of them if none failed).
size_t HandOversBeforeInputFailed(const std::vector<std::string>& calls) {
  size_t hand_overs = 0;
  for (const std::string& call : calls) {
    if (call == "ShowError(13,null)")
      break;
    hand_overs += call.starts_with("PutWindowBytes(") ? 1u : 0u;
  }
  return hand_overs;
}

// A small stream of many windows, cut at every byte. When its input fails the reference
// has filled as many windows as zlib fills from those bytes: had it fetched a byte before
// a code needed it, it would fail short of a window that zlib completes with a code that
// ends in the cut's last byte. Whatever it decoded up to there is zlib's.
TEST(Reference, CutAtEveryByteFailsWhereZlibFedByteByByteRunsOut) {
  const std::vector<uint8_t> input = LongRuns(6 * kWindow + 777, 31);
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_RLE, Z_FIXED}) {
    const std::vector<uint8_t> stream = ZlibDeflate(input, 6, strategy);
    const ZlibInflatedByteByByte zlib = ZlibInflateByteByByte(stream);
    ASSERT_EQ(zlib.ended_after, stream.size());
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      SCOPED_TRACE("strategy " + std::to_string(strategy) + ", cut at " + std::to_string(cut));
      const Observation seen = Observe(Decoder::kReference, std::span(stream).first(cut), 0);
      if (cut == stream.size()) {
        EXPECT_FALSE(seen.input_failed);
        EXPECT_TRUE(seen.output == zlib.bytes);
        EXPECT_EQ(seen.position_after, cut);
        continue;
      }
      ASSERT_TRUE(seen.input_failed);
      const size_t decoded = zlib.output_after[cut];
      EXPECT_EQ(HandOversBeforeInputFailed(seen.calls), decoded / kWindow);
      ASSERT_GE(seen.output.size(), decoded);
      EXPECT_TRUE(std::equal(zlib.bytes.begin(),
                             zlib.bytes.begin() + static_cast<std::ptrdiff_t>(decoded),
                             seen.output.begin()));
    }
  }
}

}  // namespace
}  // namespace gzfmt::testing
