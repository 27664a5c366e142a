// Fuzz target for listing through the plug-in's context, as a host lists an archive: the
// input is written to a file, then Prepare, Open, GetListItem until the end and Close. The
// first byte's low bit chooses the file name: "input.tgz" (a compressed tar, whose
// listing decodes the stream and walks its entries) or "input.gz" (a plain file).
//
// Whatever the bytes: no crash, leak, hang or sanitizer report; every listing result is
// one the host knows (0, 1, 2 or 4); the walk ends within a bound that the decoded
// stream's cap gives; every name fits its field; a plain file lists one item at most;
// after Close nothing more is listed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "fuzz/fuzz_support.h"
#include "gzip/decoded_stream.h"
#include "host/codes.h"
#include "host/records.h"
#include "plugin/plugin_context.h"
#include "tests/support/fake_host.h"

namespace {

constexpr const char* kTarget = "listing_fuzzer";

void Check(bool condition, const char* what) {
  if (!condition)
    gzfmt::fuzz::Fail(kTarget, what);
}

// Every entry takes at least one 512-byte header of the decoded stream, whose buffer
// holds at most kMaxHeld bytes a block; long-name chains are cut at 64. Far more items
// than this would mean a walk that does not end.
constexpr uint64_t kItemBound = 4u * (gzfmt::gzip::DecodedStream::kMaxHeld / 512) + 1000;

bool IsListResult(int32_t result) {
  return result == gzfmt::host::kListEnd || result == gzfmt::host::kListItem ||
         result == gzfmt::host::kListBadData || result == gzfmt::host::kListReadError;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  static gzfmt::fuzz::ScratchDirectory scratch(kTarget);
  const bool tar = (data[0] & 1) != 0;
  const std::span<const uint8_t> body(data + 1, size - 1);
  const auto path = scratch.Path() / (tar ? "input.tgz" : "input.gz");
  gzfmt::fuzz::WriteBytes(path, body);
  const std::string path_text = path.string();

  gzfmt::testing::FakeHost fake;
  fake.log_data_traffic = false;
  auto context = std::make_unique<gzfmt::plugin::PluginContext>();
  uint8_t format_info[256] = {};
  context->listing.Prepare(fake.Table(), format_info);
  // The host hands Open the first bytes it read of the file.
  const size_t head = std::min<size_t>(body.size(), 4096);
  if (context->listing.Open(path_text.c_str(), body.data(), static_cast<int32_t>(head)) != 1)
    return 0;

  uint8_t item[gzfmt::host::ListItemRef::kRecordSize];
  uint8_t info[gzfmt::host::ArcItemInfoRef::kScratchSize];
  uint64_t items = 0;
  int32_t result = gzfmt::host::kListItem;
  for (; items <= kItemBound; ++items) {
    std::memset(item, 0xA5, sizeof(item));
    result = context->listing.GetListItem(item, info);
    Check(IsListResult(result), "a listing result the host does not know");
    if (result != gzfmt::host::kListItem)
      break;
    Check(std::memchr(item, 0, gzfmt::host::kPathCapacity) != nullptr,
          "an item name without its zero byte inside the name field");
  }
  Check(result != gzfmt::host::kListItem, "the walk did not end");
  Check(tar || items <= 1, "a plain file listed more than one item");
  uint8_t arc_info[64] = {};
  const int32_t closed = context->listing.Close(arc_info);
  Check(closed == 0 || closed == 1, "Close gave neither 0 nor 1");
  Check(context->listing.GetListItem(item, info) == gzfmt::host::kListEnd, "an item after Close");
  Check(context->stream.Held() == 0, "the stream buffer outlived the listing");
  return 0;
}
