// Fuzz target for the extraction of a plain gzip file in test mode, through the plug-in's
// context as a host drives it: the input is written to "input.gz", listed (Open, Close)
// and extracted with the test flag set.
//
// Whatever the bytes: no crash, leak, hang or sanitizer report; Extract gives 1 for a file
// that exists; nothing is written; the stream buffer holds nothing (plain data passes
// straight through); and where the plug-in reports nothing and zlib decodes the first
// member, the host received zlib's bytes first.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/plugin_context.h"
#include "tests/support/extract_request.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace {

constexpr const char* kTarget = "plain_extract_fuzzer";

void Check(bool condition, const char* what) {
  if (!condition)
    gzfmt::fuzz::Fail(kTarget, what);
}

// How zlib takes the first member (header and trailer checked).
enum class ZlibVerdict { kDecoded, kRefused, kLonger };

// The first member as zlib decodes it into out, stopping once it passes limit bytes.
ZlibVerdict ZlibFirstMember(std::span<const uint8_t> file, size_t limit,
                            std::vector<uint8_t>* out) {
  gzfmt::testing::ZlibInflated inflated =
      gzfmt::testing::ZlibInflate(file, gzfmt::testing::kZlibGzip, limit);
  *out = std::move(inflated.bytes);
  if (inflated.ended)
    return ZlibVerdict::kDecoded;
  return out->size() > limit ? ZlibVerdict::kLonger : ZlibVerdict::kRefused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gzfmt::fuzz::ScratchDirectory scratch(kTarget);
  const std::span<const uint8_t> file(data, size);
  const auto path = scratch.Path() / "input.gz";
  gzfmt::fuzz::WriteBytes(path, file);
  const std::string path_text = path.string();
  const gzfmt::testing::ScopedCurrentDirectory in_scratch(scratch.Path());

  gzfmt::testing::FakeHost fake;
  fake.log_data_traffic = false;
  auto context = std::make_unique<gzfmt::plugin::PluginContext>();
  uint8_t format_info[256] = {};
  context->listing.Prepare(fake.Table(), format_info);
  const size_t head = std::min<size_t>(size, 4096);
  if (context->listing.Open(path_text.c_str(), data, static_cast<int32_t>(head)) == 1) {
    uint8_t arc_info[64] = {};
    context->listing.Close(arc_info);
  }
  fake.calls.clear();
  fake.log_data_traffic = true;  // the bytes are compared below; fuzz inputs are small
  const int32_t extracted = context->extractor.Extract(
      gzfmt::testing::ExtractRequest(path_text, {.keep_paths = true, .testing = true}).data());
  Check(extracted == 1, "Extract of an existing file did not give 1");
  Check(context->stream.Held() == 0, "plain data was kept in the stream buffer");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
    ++files;
  Check(files == 1, "test mode wrote something");

  // Without a report every member was decoded whole and matched its trailer, so the
  // first one must be what zlib makes of it.
  if (!fake.Errors().empty())
    return 0;
  std::vector<uint8_t> expected;
  const ZlibVerdict verdict = ZlibFirstMember(file, fake.received.size(), &expected);
  Check(verdict != ZlibVerdict::kLonger, "zlib decodes more of the first member, unreported");
  if (verdict == ZlibVerdict::kDecoded) {
    Check(fake.received.size() >= expected.size() &&
              std::equal(expected.begin(), expected.end(), fake.received.begin()),
          "the host did not receive zlib's bytes of the first member");
  }
  return 0;
}
