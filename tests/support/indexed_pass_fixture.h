// IndexedPassFixture: the plug-in's context driven as a host drives it, for the passes
// that a listing's index serves (and those that workers help): a whole listing, then an
// extraction or test into a fresh destination, and what the host saw of it. With the
// archives these tests share: many files of their own contents, in one gzip member or in
// several.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gzip/prefetch_settings.h"
#include "plugin/plugin_context.h"
#include "tests/support/extract_request.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::testing {

using Bytes = std::vector<uint8_t>;

// Access points this far apart: many of them in a stream of a few MiB.
constexpr uint64_t kSmallSpacing = 256 * 1024;

// A gzip member of data made by zlib at the given level.
Bytes Compress(const Bytes& data, int level);
// A tar of `count` files of `size` bytes each (d/f000, d/f001, ...), every one its own
// content (CompressibleData seeded with its number plus one).
Bytes ManyFiles(int count, size_t size);
// The tar in `members` gzip members, cut at arbitrary places.
Bytes InMembers(const Bytes& tar, int members, int level = 6);

// What one pass showed: the host's calls less the data path (and the polls), the bytes
// handed to ReceiveData, the files written, and how much the decoder produced for it.
struct Outcome {
  std::vector<std::string> calls;
  Bytes received;
  std::map<std::string, std::string> files;
  uint64_t decoded = 0;
  uint64_t prefetched = 0;  // of decoded, what workers decoded ahead
  bool indexed = false;
};

class IndexedPassFixture : public ::testing::Test {
 protected:
  IndexedPassFixture();

  // A fresh context, with the workers and resources below for its passes.
  void NewContext(uint64_t first_spacing = kSmallSpacing);
  // Writes an archive into the inputs folder; its path.
  std::string Write(const Bytes& bytes, const std::string& name = "a.tar.gz");
  // Open, every GetListItem, Close: the items' records as the host got them.
  std::vector<Bytes> List(const std::string& path);
  // Extracts (or tests) into the emptied destination.
  Outcome Extract(const std::string& path, ExtractFlags flags);
  // The same pass after a whole listing, once with the index it left and once with the
  // index released: what each showed.
  std::pair<Outcome, Outcome> WithAndWithout(const std::string& path, ExtractFlags flags);
  static void ExpectSame(const Outcome& with, const Outcome& without);

  // What NewContext gives the passes: the machine's count unless a test chooses one.
  uint32_t workers_ = gzip::PrefetchSettings::kFromProcessors;
  gzip::PrefetchResources* resources_ = nullptr;

  FakeHost fake_;
  TempDir root_;
  std::filesystem::path dest_;
  std::filesystem::path inputs_;
  ScopedCurrentDirectory in_destination_;
  std::unique_ptr<plugin::PluginContext> context_;
  uint8_t format_info_[256] = {};
};

}  // namespace gzfmt::testing
