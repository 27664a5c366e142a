/*
 * Compresses and decompresses memory buffers through zlib, giving tests results to compare
 * against. Compression runs in a single finishing call on a stream that the caller has set up and
 * that is closed here. Decompression either takes the whole input at once, collecting output in
 * pieces, or feeds one byte at a time and notes how much output each byte released. Output decoded
 * before an error is kept.
 */
#include "tests/support/zlib_reference.h"

namespace gzfmt::testing {

// Takes over z, which must be freshly initialised because total_out sets the result's size; z is
// closed on return. Empty output means failure.
std::vector<uint8_t> DeflateToEnd(z_stream& z, std::span<const uint8_t> data, size_t extra) {
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + extra);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return status == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

std::vector<uint8_t> ZlibDeflate(std::span<const uint8_t> input, int level, int strategy) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, kZlibRaw, 8, strategy) != Z_OK)
    return {};
  return DeflateToEnd(z, input, 16);
}

ZlibInflated ZlibInflate(std::span<const uint8_t> stream, int window_bits, size_t limit) {
  ZlibInflated result;
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK)
    return result;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  uint8_t piece[16384];
  int status = Z_OK;
  // The limit is checked between pieces, so the output can exceed it by up to 16384 bytes.
  while (status == Z_OK && result.bytes.size() <= limit) {
    z.next_out = piece;
    z.avail_out = sizeof(piece);
    status = inflate(&z, Z_NO_FLUSH);
    result.bytes.insert(result.bytes.end(), piece, piece + (sizeof(piece) - z.avail_out));
    // No progress for want of input ends it; any other pause does not.
    if (status == Z_BUF_ERROR && z.avail_in > 0)
      status = Z_OK;
  }
  result.ended = status == Z_STREAM_END;
  // Input after the stream's end stays in avail_in and is not counted: 100 bytes with 8 left over
  // give 92.
  result.consumed = stream.size() - z.avail_in;
  inflateEnd(&z);
  return result;
}

ZlibInflatedByteByByte ZlibInflateByteByByte(std::span<const uint8_t> stream) {
  ZlibInflatedByteByByte result;
  // Entry k is the output size after k input bytes, so entry 0 precedes any input.
  result.output_after.push_back(0);
  z_stream z{};
  if (inflateInit2(&z, kZlibRaw) != Z_OK)
    return result;
  uint8_t piece[16384];
  int status = Z_OK;
  for (size_t fed = 0; fed < stream.size() && status == Z_OK; ++fed) {
    z.next_in = const_cast<Bytef*>(stream.data() + fed);
    z.avail_in = 1;
    do {
      z.next_out = piece;
      z.avail_out = sizeof(piece);
      status = inflate(&z, Z_NO_FLUSH);
      result.bytes.insert(result.bytes.end(), piece, piece + (sizeof(piece) - z.avail_out));
      // No progress for want of input is the pause this feeding means.
      if (status == Z_BUF_ERROR)
        status = Z_OK;
    } while (status == Z_OK && z.avail_out == 0);
    result.output_after.push_back(result.bytes.size());
    if (status == Z_STREAM_END)
      result.ended_after = fed + 1;
  }
  inflateEnd(&z);
  return result;
}

}  // namespace gzfmt::testing
