// The constants of the DEFLATE format (RFC 1951) as the decoder uses them: block types,
// code-set limits, the order of the code-length code, the length and distance lists, the
// fixed code, and the primary table widths that the decoder asks the table builder for.
#pragma once

#include <array>
#include <cstdint>

namespace gzfmt::deflate {

// The two bits after the last-block bit of every block header.
inline constexpr uint32_t kBlockStored = 0;
inline constexpr uint32_t kBlockFixed = 1;
inline constexpr uint32_t kBlockDynamic = 2;
// Type 3 is reserved; a block of that type fails with result 2.

// Code-set limits. A dynamic block sends at most 286 literal/length lengths and 30
// distance lengths; the fixed code has 288 literal/length codes (286 and 287 unused).
inline constexpr uint32_t kMaxCodes = 288;
inline constexpr uint32_t kMaxLiteralLengthCodes = 286;
inline constexpr uint32_t kMaxDistanceCodes = 30;
inline constexpr uint32_t kCodeLengthCodes = 19;
// The longest code length: DEFLATE data gives at most 15, and the table builder takes
// no more.
inline constexpr uint32_t kMaxCodeLength = 15;

// Symbols of the literal/length alphabet below this value are plain: 0 to 255 are literal
// bytes and 256 ends the block. From 257 on they take their base and extra-bit count from
// the length lists.
inline constexpr uint32_t kEndOfBlock = 256;
inline constexpr uint32_t kFirstLengthSymbol = 257;

// Marks a list row that has no meaning; the builder turns it into an invalid-code entry.
inline constexpr uint8_t kInvalidExtra = 99;

// The order in which a dynamic block sends the lengths of the code-length code.
inline constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// clang-format off
// Literal/length symbols 257 to 287: base length and number of extra bits. Rows 29 and 30
// (symbols 286 and 287, which only the fixed code assigns) decode as invalid codes.
inline constexpr std::array<uint16_t, 31> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
inline constexpr std::array<uint8_t, 31> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, kInvalidExtra, kInvalidExtra};

// Distance symbols 0 to 29: base distance and number of extra bits. Symbols 30 and 31
// have no row; the fixed code's two patterns for them become invalid entries.
inline constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<uint8_t, 30> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// clang-format on
static_assert(kLengthBase.size() == kMaxCodes - kFirstLengthSymbol);
static_assert(kLengthExtra.size() == kLengthBase.size());
static_assert(kDistanceBase.size() == kMaxDistanceCodes);
static_assert(kDistanceExtra.size() == kDistanceBase.size());

// The longest match and the farthest distance a DEFLATE stream can ask for.
inline constexpr uint32_t kMaxMatchLength = 258;
inline constexpr uint32_t kMaxDistance = 32768;

// The fixed code: literal/length lengths 8 (0-143), 9 (144-255), 7 (256-279), 8 (280-287);
// thirty distance codes of 5 bits.
constexpr std::array<uint8_t, kMaxCodes> FixedLiteralLengths() {
  std::array<uint8_t, kMaxCodes> lengths{};
  for (uint32_t symbol = 0; symbol < kMaxCodes; ++symbol) {
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  }
  return lengths;
}
inline constexpr std::array<uint8_t, kMaxCodes> kFixedLiteralLengths = FixedLiteralLengths();
inline constexpr uint8_t kFixedDistanceLength = 5;

// The primary table widths the decoder asks for; each is at least half the longest code,
// so the builder keeps it. The literal/length table is as wide as keeps it (8 KiB) in
// the first-level cache beside the rest, so that few codes need a second lookup.
inline constexpr uint32_t kLiteralTableWidth = 11;
inline constexpr uint32_t kDistanceTableWidth = 8;
inline constexpr uint32_t kCodeLengthTableWidth = 7;
static_assert(kLiteralTableWidth >= (kMaxCodeLength + 1) / 2 &&
              kDistanceTableWidth >= (kMaxCodeLength + 1) / 2);
static_assert(kCodeLengthTableWidth >= 7, "code-length codes have 3-bit lengths");

// Code-length symbols 0 to 15 are lengths; 16 repeats the previous length 3 to 6 times
// (2 extra bits), 17 repeats zero 3 to 10 times (3 extra bits) and 18 repeats zero 11 to
// 138 times (7 extra bits).
inline constexpr uint32_t kRepeatPrevious = 16;
inline constexpr uint32_t kRepeatZeroShort = 17;
inline constexpr uint32_t kRepeatZeroLong = 18;

}  // namespace gzfmt::deflate
