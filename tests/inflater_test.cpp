// The inflate decoder on hand-made streams: every rule of DEFLATE data that a
// compressor would never break on purpose, the window's boundaries, cancellation, input
// that runs out, failed allocations and where the archive stands afterwards. Streams come
// from the DEFLATE bit writer, one field per call.
#include "deflate/inflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "deflate/format.h"
#include "tests/support/deflate_bit_writer.h"
#include "tests/support/inflate_harness.h"
#include "tests/support/zlib_reference.h"

namespace gzfmt::testing {
namespace {

using Strings = std::vector<std::string>;

// The expected call strings spell out 32768 as the full hand-over, and some tests use 32768 as a
// distance, so those expectations hold only while this constant is 32768.
constexpr uint32_t kWindow = deflate::Inflater::kWindowSize;

// Names a parameterised case after its `what`.
struct ByWhat {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param_info) const {
    // GoogleTest accepts only letters, digits and underscores in a parameter name and wants each
    // name once per suite, so a new case needs a distinct `what` in that form, such as
    // "one_bit_off".
    return param_info.param.what;
  }
};

// The bytes a gzip trailer could hold; tests put them behind a stream.
const std::vector<uint8_t> kTrailer = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

std::vector<uint8_t> Text(std::string_view text) {
  // Each char is converted to a byte modulo 256, so "\xFF" gives 0xFF even where char is signed. A
  // string literal passed in ends at its first NUL, so zero bytes have to be appended another way,
  // as the resize to 1000 does for the stored block that runs out.
  return {text.begin(), text.end()};
}

// What a stream decodes to, built the way the decoder builds it.
class Expected {
 public:
  Expected& Literals(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Expected& Literal(uint8_t byte) {
    bytes_.push_back(byte);
    return *this;
  }
  // Copies one byte at a time because a match may read bytes it has just written. After "ab",
  // Match(3, 2) gives "ababa", its third byte coming from its own first. The distance must lie
  // between 1 and the bytes held so far: the zeros a new window starts with are not modelled here,
  // so tests that reach them write their result by hand.
  Expected& Match(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i)
      bytes_.push_back(bytes_[bytes_.size() - distance]);
    return *this;
  }
  // The reference points into this object. In a chain that starts from a temporary Expected() it
  // lives only to the end of the full expression, so callers compare at once or copy into a
  // vector.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A literal/length code over 'a', 'b', end of block and length 3 (two bits each), and a
// distance code as given.
DynamicCode SmallCode(std::vector<uint8_t> distance_lengths, uint32_t literal_count = 258) {
  // Four symbols of two bits each use up the code space, 4 * 1/4 = 1, so the literal/length set is
  // complete and a result other than kOk comes from the distance lengths. Symbol 257 is length 3
  // without extra bits, the one match length this code can send. `literal_count` must be at least
  // 258 to have room for it.
  const uint32_t symbols[] = {'a', 'b', 256, 257};
  return MakeDynamicCode(CompleteLengths(literal_count, symbols), std::move(distance_lengths));
}

// --- Stored blocks ---------------------------------------------------------------------

TEST(Inflater, StoredBlockOfLengthZeroStoresNothingAndLeavesTheInputBehindItsLengths) {
  DeflateBitWriter stream;
  stream.StoredLengths(true, 0, 0xFFFF);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
  EXPECT_TRUE(run.sink.output.empty());
  // The finish hands over the rest of the window even when it is empty, so a hand-over of 0 bytes
  // is recorded for a member without output.
  EXPECT_EQ(run.Calls(), Strings{"PutWindowBytes(0)"});
  // Three header bits padded to one byte, then two bytes of length and two of complement: 1 + 4 =
  // 5.
  EXPECT_EQ(run.reader.TellArchive(), 5u);
  EXPECT_EQ(run.reader.ReadArchiveByte(), 0xA1);
}

TEST(Inflater, NextBlockStartsAtTheByteBehindAnEmptyStoredBlock) {
  DeflateBitWriter stream;
  stream.StoredLengths(false, 0, 0xFFFF);
  // The empty stored block takes exactly 40 bits, so this header starts on a byte. The decoder has
  // to drop the five padding bits of the first byte and nothing more; one bit too many or too few
  // would misread this block's type.
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedLiteral('x');
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, (std::vector<deflate::BlockResult>{deflate::BlockResult::kOk,
                                                                  deflate::BlockResult::kOk}));
  EXPECT_EQ(run.sink.output, Text("x"));
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
}

struct StoredLengthCase {
  const char* what;
  uint16_t length;
  uint16_t complement;
};

class StoredLengthTest : public ::testing::TestWithParam<StoredLengthCase> {};

TEST_P(StoredLengthTest, RejectsAStoredBlockWhoseComplementDoesNotMatch) {
  DeflateBitWriter stream;
  stream.StoredLengths(true, GetParam().length, GetParam().complement);
  // Enough bytes follow for the lengths to be the only reason to stop. Without them a decoder that
  // accepted lengths of 5 and 5 would run into the end of the stream, and the check for no
  // reported errors below would mean less.
  stream.Raw(std::vector<uint8_t>(16, 'z'));
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kBadData});
  EXPECT_TRUE(run.sink.output.empty());
  EXPECT_TRUE(run.fake.Errors().empty());
}

// The complement must be the length with all 16 bits inverted. For 0x1234 that is 0xEDCB, so
// 0xEDCA differs in the lowest bit alone; for 0xFFFF it would be 0, and for 0 it would be 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Inflater, StoredLengthTest,
    ::testing::Values(StoredLengthCase{"both_zero", 0, 0}, StoredLengthCase{"equal", 5, 5},
                      StoredLengthCase{"one_bit_off", 0x1234, 0xEDCA},
                      StoredLengthCase{"complement_of_another", 0xFFFF, 0x0001}),
    ByWhat{});

TEST(Inflater, StoredBlockTakesItsBytesAcrossTheCacheBoundary) {
  const std::vector<uint8_t> data = RandomBytes(40000, 7);
  DeflateBitWriter stream;
  stream.StoredBlock(true, data);
  // The data start 4 bytes before the end of the first cache fill.
  const std::vector<uint8_t> before(8192 - 9, 0x55);
  // 8183 bytes in front, one byte of padded header and four of lengths put the first data byte at
  // 8188. Four data bytes come from the first 8192, and the other 39996 lie behind that edge.
  InflateFixture run(stream.Bytes(), kTrailer, before);
  run.RunMember();
  EXPECT_EQ(run.sink.output, data);
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
  EXPECT_EQ(run.reader.ReadArchiveByte(), 0xA1);
}

TEST(Inflater, FinalStoredBlockLeavesNoWholeByteToGiveBack) {
  DeflateBitWriter stream;
  stream.BlockHeader(false, deflate::kBlockFixed);
  stream.FixedLiteral('a');
  stream.FixedEnd();
  // The fixed block ends after 3 + 8 + 7 = 18 bits, so this header takes bits 18 to 20 and the
  // padding runs to bit 24. From there on the data are whole bytes, and the archive must stand
  // right behind the last of them.
  stream.StoredBlock(true, Text("stored"));
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.sink.output, Text("astored"));
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
}

// --- Block headers ---------------------------------------------------------------------

class BlockType3Test : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BlockType3Test, RejectsBlockType3WithTheLastBlockFlagFromItsHeader) {
  DeflateBitWriter stream;
  stream.BlockHeader(GetParam() != 0, 3);
  stream.Bits(0, 13);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.inflater->ResetBitState();
  // A starting value that is neither 0 nor 1 shows that the flag is written even though the block
  // is rejected. The test calls InflateBlock itself, after ResetBitState, to see the flag at that
  // point.
  uint32_t last = 7;
  EXPECT_EQ(run.inflater->InflateBlock(run.sink, &last), deflate::BlockResult::kBadCodes);
  EXPECT_EQ(last, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Inflater, BlockType3Test, ::testing::Values(0u, 1u));

struct CountCase {
  const char* what;
  uint32_t literal_count;
  uint32_t distance_count;
};

class CountLimitTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountLimitTest, RejectsCountsOverTheirLimits) {
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockDynamic);
  stream.Bits(GetParam().literal_count - 257, 5);
  stream.Bits(GetParam().distance_count - 1, 5);
  // 15 announces 19 code lengths of three bits, 57 bits, which the 64 zeros below cover. A
  // code-length code of zeros gives kBadCodes elsewhere in these tests, so kBadData here shows
  // that the counts are refused before that code is looked at. The fields hold the count less its
  // minimum: 287 - 257 = 30 and 31 - 1 = 30, values that five bits can carry.
  stream.Bits(15, 4);
  stream.Bits(0, 64);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kBadData});
}

INSTANTIATE_TEST_SUITE_P(Inflater, CountLimitTest,
                         ::testing::Values(CountCase{"hlit_30", 287, 1},
                                           CountCase{"hlit_31", 288, 1},
                                           CountCase{"hdist_30", 257, 31},
                                           CountCase{"hdist_31", 257, 32}),
                         ByWhat{});

TEST(Inflater, AcceptsTheLargestCountsTheFormatAllows) {
  // 30 distance lengths with one bit each for the first and the last symbol: 1/2 + 1/2 = 1, a
  // complete code that still needs the full count sent. Symbol 0 is distance 1, which the match
  // below uses, so "a" becomes "aaaa".
  std::vector<uint8_t> distance_lengths(30, 0);
  distance_lengths[0] = 1;
  distance_lengths[29] = 1;
  const DynamicCode code = SmallCode(distance_lengths, 286);
  DeflateBitWriter stream;
  stream.DynamicHeader(true, code);
  stream.DynamicLiteral(code, 'a');
  stream.DynamicMatch(code, 3, 1);
  stream.DynamicLiteral(code, 256);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
  EXPECT_EQ(run.sink.output, Text("aaaa"));
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
}

// --- Code sets of a dynamic block -----------------------------------------------------

TEST(Inflater, RejectsADistanceSetOfOneLengthZero) {
  // The data hold no match and would never need a distance, yet the block is refused while its
  // code sets are read. Tables built up to then must have been released, which the check of the
  // live ones below covers.
  const DynamicCode code = SmallCode({0});
  DeflateBitWriter stream;
  stream.DynamicHeader(true, code);
  stream.DynamicLiteral(code, 'a');
  stream.DynamicLiteral(code, 256);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kBadCodes});
  EXPECT_TRUE(run.tables.live.empty());
}

class SingleDistanceTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(SingleDistanceTest, AcceptsADistanceSetOfOneCodeOfAnyLength) {
  // A lone distance code leaves part of the code space unused (one bit uses 1/2, 15 bits only
  // 1/32768), yet it is accepted. The allowance is for a set with one length in it; {1, 0} sends
  // two lengths and is refused among the code set cases.
  const DynamicCode code = SmallCode({GetParam()});
  DeflateBitWriter stream;
  stream.DynamicHeader(true, code);
  stream.DynamicLiteral(code, 'b');
  stream.DynamicMatch(code, 3, 1);
  stream.DynamicLiteral(code, 'a');
  stream.DynamicLiteral(code, 256);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
  EXPECT_EQ(run.sink.output, Text("bbbba"));
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
}

// The end of Range is exclusive, so the lengths run from 1 to 15, the longest a DEFLATE code may
// have.
INSTANTIATE_TEST_SUITE_P(Inflater, SingleDistanceTest, ::testing::Range<uint8_t>(1, 16));

struct CodeSetCase {
  const char* what;
  std::vector<uint8_t> literal_lengths;  // over 'a', 'b', 256, 257; empty: SmallCode's
  std::vector<uint8_t> distance_lengths;
  deflate::BlockResult result;
};

class CodeSetTest : public ::testing::TestWithParam<CodeSetCase> {};

TEST_P(CodeSetTest, GivesTheResultOfItsCodeSets) {
  const CodeSetCase& c = GetParam();
  // The distance lengths of the case are used either way. When the case gives literal lengths, the
  // whole code is made again from them; an empty list keeps SmallCode's complete literal set, so
  // that only the distances can be at fault.
  DynamicCode code = SmallCode(c.distance_lengths);
  if (!c.literal_lengths.empty()) {
    std::vector<uint8_t> lengths(258, 0);
    lengths['a'] = c.literal_lengths[0];
    lengths['b'] = c.literal_lengths[1];
    lengths[256] = c.literal_lengths[2];
    lengths[257] = c.literal_lengths[3];
    code = MakeDynamicCode(lengths, c.distance_lengths);
  }
  DeflateBitWriter stream;
  stream.DynamicHeader(true, code);
  // Zero bits behind the header keep the input from running out inside the block, which would
  // bring a different failure into play.
  stream.Bits(0, 32);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{c.result});
  EXPECT_TRUE(run.tables.live.empty());
  // Every table obtained is given back on the failing paths too, whether the literal or the
  // distance set was the bad one.
  EXPECT_EQ(run.tables.allocations, run.tables.releases);
}

// The results follow the share of code space used. {1, 2} uses 1/2 + 1/4 = 3/4 and is incomplete,
// kBadData; {1, 1, 1} uses 3/2 and is over-subscribed, kBadCodes. A set without a single code also
// gives kBadCodes. The literal sets follow the same rule: {1, 2, 0, 0} is 3/4 and {1, 1, 1, 0} is
// 3/2.
INSTANTIATE_TEST_SUITE_P(
    Inflater, CodeSetTest,
    ::testing::Values(
        CodeSetCase{"two_distances_0_and_1", {}, {0, 1}, deflate::BlockResult::kBadData},
        CodeSetCase{"two_distances_1_and_0", {}, {1, 0}, deflate::BlockResult::kBadData},
        CodeSetCase{"distances_1_and_2", {}, {1, 2}, deflate::BlockResult::kBadData},
        CodeSetCase{"distances_over_subscribed", {}, {1, 1, 1}, deflate::BlockResult::kBadCodes},
        CodeSetCase{"distances_all_zero", {}, {0, 0, 0, 0}, deflate::BlockResult::kBadCodes},
        CodeSetCase{"literals_incomplete", {1, 2, 0, 0}, {1, 1}, deflate::BlockResult::kBadData},
        CodeSetCase{
            "literals_over_subscribed", {1, 1, 1, 0}, {1, 1}, deflate::BlockResult::kBadCodes},
        CodeSetCase{"literals_all_zero", {0, 0, 0, 0}, {1, 1}, deflate::BlockResult::kBadCodes}),
    ByWhat{});

struct CodeLengthCodeCase {
  const char* what;
  std::vector<uint8_t> lengths;  // 19, in symbol order
  deflate::BlockResult result;
};

class CodeLengthCodeTest : public ::testing::TestWithParam<CodeLengthCodeCase> {};

TEST_P(CodeLengthCodeTest, GivesTheResultOfTheCodeLengthCode) {
  DeflateBitWriter stream;
  // The empty script sends no literal or distance lengths, so the header ends after the
  // code-length code and the zeros below stand where the lengths would be. The code-length code
  // alone decides the result.
  stream.DynamicHeader(true, 257, 1, GetParam().lengths, {});
  stream.Bits(0, 64);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{GetParam().result});
  EXPECT_TRUE(run.tables.live.empty());
}

// `plain` goes to symbols 0 to 15 and `repeat` to the three repeat symbols. (5, 0) uses 16/32 =
// 1/2 of the code space and is incomplete; (4, 4) uses 19/16 and is over-subscribed; (0, 0) has no
// code at all.
std::vector<uint8_t> CodeLengthLengths(uint8_t plain, uint8_t repeat) {
  std::vector<uint8_t> lengths(19, plain);
  lengths[16] = lengths[17] = lengths[18] = repeat;
  return lengths;
}

INSTANTIATE_TEST_SUITE_P(Inflater, CodeLengthCodeTest,
                         ::testing::Values(CodeLengthCodeCase{"incomplete", CodeLengthLengths(5, 0),
                                                              deflate::BlockResult::kBadData},
                                           CodeLengthCodeCase{"over_subscribed",
                                                              CodeLengthLengths(4, 4),
                                                              deflate::BlockResult::kBadCodes},
                                           CodeLengthCodeCase{"all_zero", CodeLengthLengths(0, 0),
                                                              deflate::BlockResult::kBadCodes}),
                         ByWhat{});

// The lengths of 'a' = 2, 'b' = 2, 256 = 2 (nl = 258) sent with repeat codes, starting
// with a 16 that repeats length 0. `tail` follows the length of 256.
std::vector<CodeLengthSymbol> RepeatScript(std::vector<CodeLengthSymbol> tail) {
  // Each entry is a code-length symbol and the value of its extra bits. Symbol 18 stands for 11
  // zeros plus that value, so 83 gives 94; symbol 16 repeats the previous length 3 times plus its
  // value. The entries cover 3 + 94 + 1 + 1 + 138 + 19 + 1 = 257 lengths, so the tail must begin
  // with the length of symbol 257.
  std::vector<CodeLengthSymbol> script = {
      {16, 0},    // 0-2: repeats the initial previous length, 0
      {18, 83},   // 3-96: 94 zeros
      {2},        // 97: 'a'
      {2},        // 98: 'b'
      {18, 127},  // 99-236: 138 zeros
      {18, 8},    // 237-255: 19 zeros
      {2},        // 256
  };
  script.insert(script.end(), tail.begin(), tail.end());
  return script;
}

TEST(Inflater, RepeatCodeFirstRepeatsLengthZero) {
  // 257 gets 2 bits; the distances: nd = 1, one code of 1 bit.
  DeflateBitWriter stream;
  stream.DynamicHeader(true, 258, 1, FullCodeLengthCode(), RepeatScript({{2}, {1}}));
  // This code only encodes the data symbols; its own header is never written. It has to have the
  // same lengths as the script above sends, or the decoder would read other symbols than the ones
  // meant here.
  const DynamicCode code = SmallCode({1});
  stream.DynamicLiteral(code, 'a');
  stream.DynamicMatch(code, 3, 1);
  stream.DynamicLiteral(code, 'b');
  stream.DynamicLiteral(code, 256);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
  EXPECT_EQ(run.sink.output, Text("aaaab"));
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
}

TEST(Inflater, RejectsARepeatPastTheEndOfTheLengths) {
  // Two lengths are left (257 and the one distance); a repeat of 3 passes the end.
  DeflateBitWriter stream;
  // Symbol 17 with value 0 stands for three zeros. 257 lengths are filled and 258 + 1 = 259 are
  // expected, so the repeat would end at 260.
  stream.DynamicHeader(true, 258, 1, FullCodeLengthCode(), RepeatScript({{17, 0}}));
  stream.Bits(0, 32);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kBadData});
  EXPECT_TRUE(run.tables.live.empty());
}

TEST(Inflater, RepeatCrossesFromTheLiteralLengthsIntoTheDistanceLengths) {
  // 16 repeats 256's length 2 four times: symbol 257 and distances 0 to 2; distance 3
  // follows. The repeat ends exactly at nl + nd.
  DeflateBitWriter stream;
  // The repeat takes the count from 257 to 261 and the last entry to 262 = 258 + 4. The
  // literal/length and distance lengths are one sequence, and a decoder that started the repeat
  // afresh at the distances would lose the length 2.
  stream.DynamicHeader(true, 258, 4, FullCodeLengthCode(), RepeatScript({{16, 1}, {2}}));
  const DynamicCode code = SmallCode({2, 2, 2, 2});
  stream.DynamicLiteral(code, 'a');
  stream.DynamicLiteral(code, 'b');
  // The two matches use distance symbols 1 and 3: one length came from the repeat, the other from
  // the entry behind it. "ab" grows to "ababa" and then to "abababab".
  stream.DynamicMatch(code, 3, 2);
  stream.DynamicMatch(code, 3, 4);
  stream.DynamicLiteral(code, 256);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
  EXPECT_EQ(run.sink.output, Expected().Literals(Text("ab")).Match(3, 2).Match(3, 4).Bytes());
}

// --- Fixed blocks ----------------------------------------------------------------------

class FixedInvalidLiteralTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FixedInvalidLiteralTest, RejectsLiteralLengthSymbols286And287) {
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedLiteral('o');
  stream.FixedLiteral('k');
  // The fixed code gives 286 and 287 bit patterns of their own, so the symbol decodes well and
  // must be refused for having no length. The zeros that follow keep the input going past it.
  stream.FixedSymbol(GetParam());
  stream.Bits(0, 32);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kBadData});
  // The bytes before the failure still reach the sink.
  EXPECT_EQ(run.sink.output, Text("ok"));
  EXPECT_TRUE(run.tables.live.empty());
}

INSTANTIATE_TEST_SUITE_P(Inflater, FixedInvalidLiteralTest, ::testing::Values(286u, 287u));

class FixedInvalidDistanceTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FixedInvalidDistanceTest, RejectsDistanceSymbols30And31) {
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedLiteral('o');
  // Symbol 257 has no extra bits, so the distance code comes right behind it. Fixed distances are
  // five bits wide, which leaves patterns for 30 and 31 although no distance belongs to them.
  stream.FixedSymbol(257);
  stream.FixedDistanceSymbol(GetParam());
  stream.Bits(0, 32);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kBadData});
  EXPECT_TRUE(run.tables.live.empty());
}

INSTANTIATE_TEST_SUITE_P(Inflater, FixedInvalidDistanceTest, ::testing::Values(30u, 31u));

TEST(Inflater, BuildsTheFixedTablesAnewForEveryFixedBlock) {
  DeflateBitWriter stream;
  for (int i = 0; i < 3; ++i) {
    stream.BlockHeader(i == 2, deflate::kBlockFixed);
    stream.FixedLiteral(static_cast<uint8_t>('0' + i));
    stream.FixedEnd();
  }
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.sink.output, Text("012"));
  // Equal work per block makes the total a multiple of 3: two tables a block give 6. One pair
  // built once and kept for later blocks would give 2 and stop the test here.
  ASSERT_EQ(run.tables.allocations % 3, 0u);
  EXPECT_EQ(run.tables.releases, run.tables.allocations);
}

// --- Matches and the window ------------------------------------------------------------

TEST(Inflater, RepeatsOneByte258TimesAtDistance1) {
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedLiteral('z');
  // The distance is shorter than the length, so from the second byte on the source is what this
  // match has just written. A copy of the whole range at once would not spread the single 'z'.
  stream.FixedMatch(258, 1);
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.sink.output, std::vector<uint8_t>(259, 'z'));
}

TEST(Inflater, CopiesFromExactlyOneWindowBackAtDistance32768) {
  const std::vector<uint8_t> data = RandomBytes(kWindow, 11);
  DeflateBitWriter stream;
  stream.StoredBlock(false, data);
  stream.BlockHeader(true, deflate::kBlockFixed);
  // The stored block has filled the window and the position is back at 0, so one full window back
  // is the very place being written. The bytes there must still be the old ones when they are
  // read, and the second match goes on in the same way at position 258.
  stream.FixedMatch(258, 32768);
  stream.FixedMatch(200, 32768);
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.sink.output, Expected().Literals(data).Match(258, 32768).Match(200, 32768).Bytes());
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=0", "PutWindowBytes(458)"}));
}

TEST(Inflater, MatchAcrossTheWindowEndIsHandedOverInTwoParts) {
  const std::vector<uint8_t> data = RandomBytes(kWindow - 100, 12);
  DeflateBitWriter stream;
  stream.StoredBlock(false, data);
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedMatch(258, 1000);
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.sink.output, Expected().Literals(data).Match(258, 1000).Bytes());
  // 100 bytes of the match fill the window and are handed over with the stored data; the other 258
  // - 100 = 158 begin the next window and leave at the finish.
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=0", "PutWindowBytes(158)"}));
}

TEST(Inflater, CancellationInsideAMatchDropsTheRestOfIt) {
  const std::vector<uint8_t> data = RandomBytes(kWindow - 100, 12);
  DeflateBitWriter stream;
  stream.StoredBlock(false, data);
  stream.BlockHeader(false, deflate::kBlockFixed);
  stream.FixedMatch(258, 1000);
  stream.FixedEnd();
  stream.StoredBlock(true, Text("never decoded"));
  InflateFixture run(stream.Bytes(), kTrailer);
  // Zero polls pass before the cancel, so the first hand-over already reports it. That hand-over
  // falls inside the match, after 100 of its 258 bytes.
  run.fake.cancel_after_polls = 0;
  run.RunMember();
  EXPECT_EQ(run.block_results, (std::vector<deflate::BlockResult>{deflate::BlockResult::kOk,
                                                                  deflate::BlockResult::kOk}));
  // The second block's header says it is not the last, yet the flag comes back as 1: a cancelled
  // block reports itself as last with kOk, and that ends the caller's block loop before the third
  // block.
  EXPECT_EQ(run.last_flags, (std::vector<uint32_t>{0, 1}));
  std::vector<uint8_t> expected = Expected().Literals(data).Match(258, 1000).Bytes();
  // The 158 bytes past the window end were never written out, and the finish hands over 0 bytes,
  // so the output stops at exactly one window.
  expected.resize(kWindow);
  EXPECT_EQ(run.sink.output, expected);
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=1", "PutWindowBytes(0)"}));
}

class SourceWrapTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SourceWrapTest, MatchSourceRunsOnFromTheWindowStartWithoutAHandOver) {
  // After one full window the position is 100; a distance of 200 starts the source 100
  // bytes before the window end. With enough bytes behind the stream the fast loop
  // decodes the match, else the careful one.
  const std::vector<uint8_t> first = RandomBytes(kWindow, 13);
  const std::vector<uint8_t> second = RandomBytes(100, 14);
  DeflateBitWriter stream;
  stream.StoredBlock(false, first);
  stream.StoredBlock(false, second);
  stream.BlockHeader(true, deflate::kBlockFixed);
  // The source starts at 100 - 200 + 32768 = 32668 and reads 100 bytes up to the window end, then
  // goes on at 0. As the match is longer than its distance, its last 58 bytes repeat its own first
  // ones. Only the write position crossing the window end causes a hand-over, so 100 + 258 = 358
  // bytes leave at the finish.
  stream.FixedMatch(258, 200);
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), std::vector<uint8_t>(GetParam(), 0xA1));
  run.RunMember();
  EXPECT_EQ(run.sink.output, Expected().Literals(first).Literals(second).Match(258, 200).Bytes());
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=0", "PutWindowBytes(358)"}));
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
}

INSTANTIATE_TEST_SUITE_P(Inflater, SourceWrapTest, ::testing::Values(8u, 100u));

TEST(Inflater, DistanceBeyondTheStreamCopiesWhatTheWindowHolds) {
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockFixed);
  // Nothing has been decoded yet, so distance 5 reaches in front of the stream. The decoder takes
  // this as valid data and reads the window as it stands, whereas zlib's inflate refuses such a
  // distance.
  stream.FixedMatch(3, 5);
  stream.FixedLiteral('q');
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
  EXPECT_EQ(run.sink.output, (std::vector<uint8_t>{0, 0, 0, 'q'}));  // a new window is zero
}

// Each stream starts with a window of zeros: what the stream before it decoded (the member
// before it, or another archive) never shows through a distance that reaches too far back.
TEST(Inflater, ClearsTheWindowWhenTheNextStreamBegins) {
  // A full window of random bytes leaves old data at the place a short distance in the second
  // stream reaches, so a window that was not cleared would show in the output.
  const std::vector<uint8_t> data = RandomBytes(kWindow, 15);
  DeflateBitWriter first;
  first.StoredBlock(true, data);
  DeflateBitWriter second;
  second.BlockHeader(true, deflate::kBlockFixed);
  second.FixedMatch(10, 20);
  second.FixedEnd();
  std::vector<uint8_t> both = first.Bytes();
  const std::vector<uint8_t> tail = second.Bytes();
  both.insert(both.end(), tail.begin(), tail.end());
  InflateFixture run(both, kTrailer);
  run.RunMember();
  // Only the recorded output is emptied. Decoder and archive position stay as the first member
  // left them, so the second RunMember reads on from the byte behind the first stream.
  run.sink.output.clear();
  run.RunMember();
  EXPECT_EQ(run.sink.output, std::vector<uint8_t>(10, 0));
}

class WindowEndTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(WindowEndTest, HandsOverEachFullWindowAndTheRestAtTheEnd) {
  const uint32_t size = GetParam();
  const std::vector<uint8_t> data = RandomBytes(size, 16);
  DeflateBitWriter stream;
  stream.StoredBlock(true, data);
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.sink.output, data);
  Strings expected;
  if (size >= kWindow)
    expected = {"PutWindowBytes(32768)", "IsCancelled()=0"};
  // The sizes are below two windows, so at most one full hand-over comes first. 32767 leaves 32767
  // for the finish, 32768 leaves 0 and 32769 leaves 1.
  expected.push_back("PutWindowBytes(" + std::to_string(size % kWindow) + ")");
  EXPECT_EQ(run.Calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Inflater, WindowEndTest,
                         ::testing::Values(kWindow - 1, kWindow, kWindow + 1));

TEST(Inflater, BlockEndingAtTheWindowEndInACodedBlockLeavesPositionZero) {
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedLiteral('w');
  // Fills the window exactly: one literal, 127 matches of 258 (32766 bytes) and a last literal.
  // The remainder of 1 is too short for a match, whose least length is 3, so here it is a literal
  // that reaches the window end.
  for (uint32_t left = kWindow - 1; left > 0;) {
    const uint32_t length = left < 258 ? left : 258;
    if (length >= 3)
      stream.FixedMatch(length, 1);
    else
      stream.FixedLiteral('w');
    left -= length >= 3 ? length : 1;
  }
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), kTrailer);
  run.RunMember();
  EXPECT_EQ(run.sink.output, std::vector<uint8_t>(kWindow, 'w'));
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=0", "PutWindowBytes(0)"}));
}

class FastLoopEdgeTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FastLoopEdgeTest, LongestMatchNearTheWindowEndIsHandedOverWhenItFillsTheWindow) {
  // The fast loop takes a symbol only while the longest match cannot reach the window
  // end; from there the careful loop hands over. Positions around that limit, with
  // plenty of input behind the stream so that the fast loop is not stopped by the cache.
  const uint32_t start = GetParam();
  const std::vector<uint8_t> data = RandomBytes(start, 21);
  DeflateBitWriter stream;
  stream.StoredBlock(false, data);
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedMatch(258, 1);
  stream.FixedLiteral('e');
  stream.FixedMatch(258, 300);
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), std::vector<uint8_t>(100, 0xA1));
  run.RunMember();
  const std::vector<uint8_t> expected =
      Expected().Literals(data).Match(258, 1).Literal('e').Match(258, 300).Bytes();
  EXPECT_EQ(run.sink.output, expected);
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=0",
                     "PutWindowBytes(" + std::to_string(expected.size() - kWindow) + ")"}));
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
}

// From the first start, 32508, the match and the literal end at 32767 and the second match crosses
// the edge. From 32509 the literal fills the window, from 32510 the first match fills it exactly,
// from 32511 it passes by one byte, and from 32767 it crosses after its first byte. The output is
// start + 517 bytes, so one full window leaves before the finish in these cases.
INSTANTIATE_TEST_SUITE_P(Inflater, FastLoopEdgeTest,
                         ::testing::Values(kWindow - 258 - 2, kWindow - 258 - 1, kWindow - 258,
                                           kWindow - 257, kWindow - 1));

// --- Cancellation and failed input ----------------------------------------------------

TEST(Inflater, StopsAtTheHandOverWhereTheUserCancelled) {
  const std::vector<uint8_t> data = TextLike(5 * kWindow + 1234, 17);
  const std::vector<uint8_t> deflated = ZlibDeflate(data, 6, 0);
  InflateFixture run(deflated, kTrailer);
  // One poll answers no and the next one yes, so the decoder stops at the second full window, in
  // the middle of the data, and the block it was in comes back as kOk and last.
  run.fake.cancel_after_polls = 1;
  run.RunMember();
  EXPECT_EQ(run.block_results.back(), deflate::BlockResult::kOk);
  EXPECT_EQ(run.last_flags.back(), 1u);
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=0", "PutWindowBytes(32768)",
                     "IsCancelled()=1", "PutWindowBytes(0)"}));
  EXPECT_EQ(run.sink.output, std::vector<uint8_t>(data.begin(), data.begin() + 2 * kWindow));
}

TEST(Inflater, InflateMemberStopsAtACancellationToo) {
  const std::vector<uint8_t> data = TextLike(3 * kWindow, 18);
  const std::vector<uint8_t> deflated = ZlibDeflate(data, 1, 0);
  InflateFixture run(deflated, kTrailer);
  run.fake.cancel_after_polls = 0;
  // InflateMember does the reset, the blocks and the finish in one call; the closing hand-over of
  // 0 bytes shows that the finish runs after a cancel as well.
  run.inflater->InflateMember(run.sink);
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=1", "PutWindowBytes(0)"}));
}

TEST(Inflater, StopsAtTheHandOverWhereTheSinkTakesNoMore) {
  // One fixed block of six windows: the sink refuses the second window, and the block
  // ends there as for a cancel, with its input mostly unread.
  constexpr uint32_t kMatches = 6 * kWindow / 258;
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedLiteral('z');
  for (uint32_t i = 0; i < kMatches; ++i)
    stream.FixedMatch(258, 1);
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), kTrailer);
  // The first window is taken and the second refused. The refused bytes are still recorded by this
  // sink, which is why two windows appear in the output, and the cancel poll is still made after
  // the refusal.
  run.sink.refuse_after = 1;
  run.RunMember();
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
  EXPECT_EQ(run.last_flags, std::vector<uint32_t>{1});
  EXPECT_EQ(run.Calls(),
            (Strings{"PutWindowBytes(32768)", "IsCancelled()=0", "PutWindowBytes(32768)",
                     "IsCancelled()=0", "PutWindowBytes(0)"}));
  EXPECT_EQ(run.sink.output, std::vector<uint8_t>(2 * kWindow, 'z'));
  // The block is 762 matches of 13 bits, about 1240 bytes in all, and two windows need roughly a
  // third of them. Reading on to the end of the block would put the archive well past the half.
  EXPECT_LT(run.reader.TellArchive(), run.StreamEnd() / 2) << "the rest of the block is not read";
}

TEST(Inflater, InputEndingInsideACodedBlockIsReportedOnceAndStopsAtTheNextHandOver) {
  const std::vector<uint8_t> data = TextLike(8 * kWindow, 19);
  std::vector<uint8_t> deflated = ZlibDeflate(data, 6, 0);
  deflated.resize(deflated.size() / 2);
  InflateFixture run(deflated);
  run.RunMember();
  EXPECT_EQ(run.fake.Errors(), Strings{"ShowError(13,null)"});
  EXPECT_TRUE(run.inflater->InputFailed());
  // After the report: at most one more full window, then the rest at the end.
  const Strings& calls = run.Calls();
  size_t report = 0;
  while (calls[report] != "ShowError(13,null)")
    ++report;
  size_t windows_after = 0;
  // The last call is the finish handing over the remainder, so the loop stops in front of it and
  // counts only full windows handed over while blocks were still being decoded.
  for (size_t i = report + 1; i + 1 < calls.size(); ++i)
    windows_after += calls[i] == "PutWindowBytes(32768)" ? 1u : 0u;
  EXPECT_LE(windows_after, 1u);
  // If a window filled up after the report, the decoder stopped there as it does for a cancel. If
  // none did, the block ended on whatever followed the real data, and its result is not fixed.
  if (windows_after == 1) {
    EXPECT_EQ(run.block_results.back(), deflate::BlockResult::kOk);
    EXPECT_EQ(run.last_flags.back(), 1u);
  }
  // What was decoded before the input ran out is right.
  ASSERT_GE(run.sink.output.size(), data.size() / 4);
  // Half of the compressed bytes should give well over a quarter of the text, so this prefix lies
  // before the point where the input ended. Later bytes are not compared, as they may come from
  // input that was not there.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(data.size() / 4),
                         run.sink.output.begin()));
}

TEST(Inflater, InputEndingInsideAStoredBlockFillsItWithZeros) {
  DeflateBitWriter stream;
  stream.StoredLengths(true, 1000, static_cast<uint16_t>(~1000));
  stream.Raw(Text("0123456789"));
  InflateFixture run(stream.Bytes());
  run.RunMember();
  EXPECT_EQ(run.fake.Errors(), Strings{"ShowError(13,null)"});
  std::vector<uint8_t> expected = Text("0123456789");
  // Ten bytes are real and 990 are zeros. The missing input changes neither the block's result nor
  // its length and is reported once, not per byte, so a caller has to ask InputFailed() to tell
  // this from a good block.
  expected.resize(1000, 0);
  EXPECT_EQ(run.sink.output, expected);
  EXPECT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
}

TEST(Inflater, FailedInputStaysSetUntilTheCallerClearsIt) {
  DeflateBitWriter stream;
  stream.BlockHeader(false, deflate::kBlockFixed);
  InflateFixture run(stream.Bytes());
  run.RunMember();
  EXPECT_TRUE(run.inflater->InputFailed());
  // ResetBitState starts a new stream's bits but keeps the failure, so a caller that resets before
  // looking still learns of it. Going on with other input takes ClearInputFailed as well.
  run.inflater->ResetBitState();
  EXPECT_TRUE(run.inflater->InputFailed());
  run.inflater->ClearInputFailed();
  EXPECT_FALSE(run.inflater->InputFailed());
}

// --- Out of memory ---------------------------------------------------------------------

// A dynamic block whose literal/length code is as deep as the format allows ('a' 1 bit,
// 'b' 2 bits, ..., 'n' 14 bits, 256 and 257 15 bits), so that its table needs a sub-table.
std::vector<uint8_t> DeepDynamicBlock() {
  std::vector<uint8_t> lengths(258, 0);
  // Lengths 1 to 14 use 1 - 1/16384 of the code space and the two lengths of 15 use 2/32768, the
  // rest exactly, so the set is complete and the block is accepted. Any other length for 256 or
  // 257 would make it a bad set instead of a memory test.
  for (uint8_t i = 0; i < 14; ++i)
    lengths['a' + i] = static_cast<uint8_t>(i + 1);
  lengths[256] = 15;
  lengths[257] = 15;
  const DynamicCode code = MakeDynamicCode(lengths, {1, 1});
  DeflateBitWriter stream;
  stream.DynamicHeader(true, code);
  stream.DynamicLiteral(code, 'a');
  // 'n' has a 14-bit code, so decoding it goes through the deep part of the table, while 'a' needs
  // one bit. The match repeats 'n' three times: "annnn".
  stream.DynamicLiteral(code, 'n');
  stream.DynamicMatch(code, 3, 1);
  stream.DynamicLiteral(code, 256);
  return stream.Bytes();
}

std::vector<uint8_t> FixedBlock() {
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockFixed);
  stream.FixedLiteral(0xFF);
  stream.FixedEnd();
  return stream.Bytes();
}

struct MemoryCase {
  const char* what;
  std::vector<uint8_t> (*stream)();
  const char* output;
};

class OutOfMemoryTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemoryTest, EveryFailedAllocationGivesError5AndResult3AndLeavesNoBlock) {
  // A first run without failures counts the allocations, so the loop below can fail each of them
  // in turn without a fixed number in the test.
  uint32_t needed = 0;
  {
    InflateFixture run(GetParam().stream(), kTrailer);
    run.RunMember();
    ASSERT_EQ(run.block_results, std::vector<deflate::BlockResult>{deflate::BlockResult::kOk});
    EXPECT_EQ(run.sink.output, Text(GetParam().output));
    needed = run.tables.allocations;
    EXPECT_EQ(run.tables.releases, needed);
  }
  // One block per table: the code-length, literal/length and distance tables of a dynamic
  // block, the two of a fixed one.
  ASSERT_GE(needed, 2u);
  for (uint32_t fail_at = 1; fail_at <= needed; ++fail_at) {
    InflateFixture run(GetParam().stream(), kTrailer);
    run.tables.fail_at = fail_at;
    run.RunMember();
    EXPECT_EQ(run.block_results,
              std::vector<deflate::BlockResult>{deflate::BlockResult::kOutOfMemory})
        << fail_at;
    EXPECT_EQ(run.fake.Errors(), Strings{"ShowError(5,null)"}) << fail_at;
    EXPECT_TRUE(run.tables.live.empty()) << fail_at;
    // The failed attempt is counted too, and none follows it. The fail_at - 1 tables obtained
    // before it are released: when the third fails, two are given back.
    EXPECT_EQ(run.tables.allocations, fail_at);
    EXPECT_EQ(run.tables.releases, fail_at - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Inflater, OutOfMemoryTest,
                         ::testing::Values(MemoryCase{"dynamic_with_sub_table", &DeepDynamicBlock,
                                                      "annnn"},
                                           MemoryCase{"fixed", &FixedBlock, "\xFF"}),
                         ByWhat{});

// --- The end of a stream ---------------------------------------------------------------

struct EndCase {
  uint32_t literals;
  uint32_t before;
};

class StreamEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(StreamEndTest, GivesBackEveryWholeByteSoThatTheTrailerComesNext) {
  DeflateBitWriter stream;
  stream.BlockHeader(true, deflate::kBlockFixed);
  std::vector<uint8_t> literals;
  for (uint32_t i = 0; i < GetParam().literals; ++i) {
    // Multiples of 37 modulo 256 mix values below 144, which take 8 bits, with values from 144 on,
    // which take 9. The stream therefore ends at varying places inside a byte as the number of
    // literals grows.
    literals.push_back(static_cast<uint8_t>(i * 37));
    stream.FixedLiteral(literals.back());
  }
  stream.FixedEnd();
  const std::vector<uint8_t> before(GetParam().before, 0x33);
  InflateFixture run(stream.Bytes(), kTrailer, before);
  run.RunMember();
  EXPECT_EQ(run.sink.output, literals);
  EXPECT_TRUE(run.fake.Errors().empty());
  // The decoder may hold bytes it has read past the end of block code. The finish returns the
  // whole ones and keeps only the byte the stream ends in, so the next read gives the trailer's
  // first byte.
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
  EXPECT_EQ(run.reader.ReadArchiveByte(), 0xA1);
}

std::vector<EndCase> EndCases() {
  std::vector<EndCase> cases;
  // The starts around 8192 move the stream's end and the trailer across the edge of a cache fill.
  // Without literals the stream is 3 + 7 = 10 bits, two bytes: from 8189 it ends at 8191, so the
  // trailer has one byte before the edge and seven behind it.
  for (uint32_t literals = 0; literals < 24; ++literals) {
    for (uint32_t before : {0u, 8170u, 8185u, 8189u, 8192u, 8195u})
      cases.push_back({literals, before});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Inflater, StreamEndTest, ::testing::ValuesIn(EndCases()));

TEST(Inflater, CarriesBitStateAndWindowFromBlockToBlock) {
  DeflateBitWriter stream;
  stream.BlockHeader(false, deflate::kBlockFixed);
  stream.FixedLiteral('a');
  stream.FixedEnd();
  stream.StoredBlock(false, Text("xyz"));
  stream.BlockHeader(true, deflate::kBlockFixed);
  // Four bytes back reaches over "xyz" to the 'a' of the first block, so the result is right only
  // if coded and stored blocks write into one window that outlasts both.
  stream.FixedMatch(4, 4);
  stream.FixedEnd();
  InflateFixture run(stream.Bytes(), kTrailer);
  // The reset comes once, before the first block. That block ends at bit 18, and the bits already
  // read behind it belong to the stored block's header; a reset between the blocks would lose
  // them.
  run.inflater->ResetBitState();
  uint32_t last = 0;
  EXPECT_EQ(run.inflater->InflateBlock(run.sink, &last), deflate::BlockResult::kOk);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(run.inflater->InflateBlock(run.sink, &last), deflate::BlockResult::kOk);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(run.inflater->InflateBlock(run.sink, &last), deflate::BlockResult::kOk);
  EXPECT_EQ(last, 1u);
  EXPECT_TRUE(run.Calls().empty());  // nothing leaves the window before the end
  run.inflater->InflateFinish(run.sink);
  EXPECT_EQ(run.sink.output, Text("axyzaxyz"));
  EXPECT_EQ(run.reader.TellArchive(), run.StreamEnd());
}

}  // namespace
}  // namespace gzfmt::testing
