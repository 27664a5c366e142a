// zlib as the tests' independent reference: DEFLATE data it makes, and what it decodes of
// a stream.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace gzfmt::testing {

// Window bits for inflateInit2: raw DEFLATE data, and a gzip member.
inline constexpr int kZlibRaw = -15;
inline constexpr int kZlibGzip = 16 + 15;

// Runs a deflate stream that deflateInit2 (and deflateSetHeader, if any) prepared over
// data to its end, and ends it. `extra` bytes beyond zlib's bound leave room for a header.
// Empty when zlib fails.
std::vector<uint8_t> DeflateToEnd(z_stream& z, std::span<const uint8_t> data, size_t extra);

// Raw DEFLATE (no zlib or gzip wrapper) made by zlib; empty when zlib fails.
std::vector<uint8_t> ZlibDeflate(std::span<const uint8_t> input, int level = 6,
                                 int strategy = Z_DEFAULT_STRATEGY);

// What zlib's inflate made of a stream.
struct ZlibInflated {
  std::vector<uint8_t> bytes;  // the decoded bytes, up to where it stopped
  bool ended = false;          // it reached the end of the stream
  size_t consumed = 0;         // input bytes it took
};

// Decodes a stream (window_bits as inflateInit2 takes them) to its end, to bad data or to
// the end of the input; it also stops once more than `limit` bytes came out.
ZlibInflated ZlibInflate(std::span<const uint8_t> stream, int window_bits,
                         size_t limit = std::numeric_limits<size_t>::max());

// What zlib's inflate made of a raw stream fed one byte at a time, which makes it take
// input only as far as each code needs.
struct ZlibInflatedByteByByte {
  std::vector<uint8_t> bytes;        // the decoded bytes, up to where it stopped
  std::vector<size_t> output_after;  // output_after[n]: bytes decoded once n bytes were fed
  size_t ended_after = 0;            // bytes fed when it reached the stream's end; 0: never
};

// Feeds a raw stream to inflate byte by byte, to its end, to bad data or to the end of
// the input.
ZlibInflatedByteByByte ZlibInflateByteByByte(std::span<const uint8_t> stream);

}  // namespace gzfmt::testing
