// Fuzz target for the inflate decoder. The first byte chooses what the rest is:
//
//   mode 0  a DEFLATE stream followed by an 8-byte trailer
//   mode 1  a DEFLATE stream that runs to the end of the file
//   mode 2  data: two bytes pick a zlib level and strategy, the rest is compressed by zlib
//           and must decode to itself, with the archive standing right behind the stream
//   mode 3  a DEFLATE stream with a trailer, decoded with the user cancelling after a
//           chosen number of polls and a chosen table allocation failing
//
// In modes 0 to 2 the Inflater and the reference decoder (tests/support) must show the host
// the same things, and the Inflater on a memory source, its events recorded, must do and
// report what it does on the archive reader (in mode 3 too); in modes 0 and 3 the result must be
// sound whatever the bytes (every table block released, ShowError 5 exactly when a block reports
// result 3); in mode 0, a stream that zlib decodes and the Inflater decodes without failure must
// give zlib's bytes and end where zlib ended. Any difference aborts, so that libFuzzer keeps the
// input.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tests/support/inflate_harness.h"
#include "tests/support/zlib_reference.h"

namespace {

using gzfmt::testing::Decoder;
using gzfmt::testing::Observation;
using gzfmt::testing::ObserveOptions;

const uint8_t kTrailer[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "inflate_fuzzer: %s\n", what);
  std::abort();
}

void Check(bool condition, const char* what) {
  if (!condition)
    Fail(what);
}

std::vector<uint8_t> WithTrailer(std::span<const uint8_t> stream) {
  std::vector<uint8_t> file(stream.begin(), stream.end());
  file.insert(file.end(), std::begin(kTrailer), std::end(kTrailer));
  return file;
}

bool Contains(const std::vector<std::string>& calls, const std::string& call) {
  for (const std::string& c : calls) {
    if (c == call)
      return true;
  }
  return false;
}

// Sound whatever the input: nothing leaked, error 5 exactly with a block out of memory,
// error 13 at most once.
void CheckSound(const Observation& seen) {
  Check(seen.tables_left == 0, "a table block outlived its block");
  bool out_of_memory = false;
  for (const gzfmt::deflate::BlockResult result : seen.results)
    out_of_memory = out_of_memory || result == gzfmt::deflate::BlockResult::kOutOfMemory;
  Check(out_of_memory == Contains(seen.calls, "ShowError(5,null)"),
        "ShowError 5 without a block out of memory or the other way round");
  size_t failures = 0;
  for (const std::string& call : seen.calls)
    failures += call == "ShowError(13,null)" ? 1u : 0u;
  Check(failures <= 1, "ShowError 13 more than once");
  Check(failures == (seen.input_failed ? 1u : 0u), "ShowError 13 without the flag");
}

void CheckSameAsReference(std::span<const uint8_t> file, const ObserveOptions& options) {
  const Observation real = Observe(Decoder::kInflater, file, 0, options);
  const Observation control = Observe(Decoder::kReference, file, 0, options);
  CheckSound(real);
  Check(Observe(Decoder::kInflaterOnMemory, file, 0, options) == real,
        "on a memory source the decoder behaves otherwise");
  Check(real.output == control.output, "decoded bytes differ from the reference");
  Check(real.calls == control.calls, "host calls differ from the reference");
  Check(real.results == control.results, "block results differ from the reference");
  Check(real.last_flags == control.last_flags, "last-block flags differ from the reference");
  Check(real.position_after == control.position_after,
        "final archive position differs from the reference");
  Check(real.next_byte == control.next_byte, "next byte differs from the reference");
  Check(real.input_failed == control.input_failed, "input-failed flag differs");
}

void StreamWithTrailer(std::span<const uint8_t> stream) {
  const std::vector<uint8_t> file = WithTrailer(stream);
  CheckSameAsReference(file, {});

  const gzfmt::testing::ZlibInflated zlib =
      gzfmt::testing::ZlibInflate(stream, gzfmt::testing::kZlibRaw);
  if (!zlib.ended)
    return;
  const Observation seen = Observe(Decoder::kInflater, file, 0);
  for (const gzfmt::deflate::BlockResult result : seen.results) {
    if (result != gzfmt::deflate::BlockResult::kOk)
      return;  // a set zlib tolerates and this decoder refuses (e.g. one code of 1 bit)
  }
  if (seen.input_failed)
    return;
  Check(seen.output == zlib.bytes, "decoded bytes differ from zlib's");
  Check(seen.position_after == zlib.consumed, "the stream ends elsewhere than for zlib");
}

void ZlibRoundTrip(std::span<const uint8_t> body) {
  if (body.size() < 2)
    return;
  static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const int level = body[0] % 10;
  const int strategy = kStrategies[body[1] % 5];
  const std::span<const uint8_t> input = body.subspan(2);
  const std::vector<uint8_t> stream = gzfmt::testing::ZlibDeflate(input, level, strategy);
  Check(!stream.empty(), "zlib failed to compress");
  const std::vector<uint8_t> file = WithTrailer(stream);
  CheckSameAsReference(file, {});
  const Observation seen = Observe(Decoder::kInflater, file, 0);
  Check(seen.output.size() == input.size() &&
            std::equal(input.begin(), input.end(), seen.output.begin()),
        "a zlib stream did not decode to its input");
  Check(seen.results.back() == gzfmt::deflate::BlockResult::kOk && seen.last_flags.back() == 1,
        "a zlib stream failed");
  Check(!seen.input_failed, "input failed on a zlib stream with a trailer");
  Check(seen.position_after == stream.size(), "the archive does not stand at the trailer");
  Check(seen.next_byte == kTrailer[0], "the trailer does not come next");
}

void CancelAndFailAllocation(std::span<const uint8_t> body) {
  if (body.size() < 2)
    return;
  ObserveOptions options;
  options.cancel_after_polls = body[0] % 4 == 0 ? -1 : body[0] % 4 - 1;
  options.fail_table_allocation = body[1] % 8;
  const std::vector<uint8_t> file = WithTrailer(body.subspan(2));
  const Observation seen = Observe(Decoder::kInflater, file, 0, options);
  CheckSound(seen);
  Check(Observe(Decoder::kInflaterOnMemory, file, 0, options) == seen,
        "on a memory source the decoder behaves otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const std::span<const uint8_t> body(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      StreamWithTrailer(body);
      break;
    case 1:
      CheckSameAsReference(body, {});
      break;
    case 2:
      ZlibRoundTrip(body);
      break;
    default:
      CancelAndFailAllocation(body);
      break;
  }
  return 0;
}
