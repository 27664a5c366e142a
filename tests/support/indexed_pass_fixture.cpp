/*
 * Drives a plug-in context through listing and extraction as a host would and gathers what each
 * pass showed, beside helpers that build the archives. NewContext prepares a context, List leaves
 * its index there, and Extract, run on the same context, records calls, received bytes, written
 * files and decoder totals in an Outcome. WithAndWithout runs this twice, the second time with the
 * index released, and ExpectSame compares the two.
 */
#include "tests/support/indexed_pass_fixture.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "host/records.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/tar_builder.h"

namespace gzfmt::testing {

namespace fs = std::filesystem;

Bytes Compress(const Bytes& data, int level) {
  z_stream z{};
  // Adding 16 to the window bits of 15 asks zlib for a gzip header and trailer instead of zlib's
  // own.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  ::deflateEnd(&z);
  return out;
}

Bytes ManyFiles(int count, size_t size) {
  TarArchiveBuilder tar;
  for (int i = 0; i < count; ++i) {
    const Bytes data = CompressibleData(size, static_cast<uint32_t>(i + 1));
    char name[32];
    std::snprintf(name, sizeof(name), "d/f%03d", i);
    tar.Add(TarHeaderBuilder().Name(name).Size(size).Mtime(1600000000 + static_cast<uint64_t>(i)),
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  return tar.End().Bytes();
}

Bytes InMembers(const Bytes& tar, int members, int level) {
  Bytes out;
  for (int i = 0; i < members; ++i) {
    // The 7 moves each cut off the even share: 10240 bytes in 2 members give 0 to 5127 and 5127 to
    // 10240. With more than one member each share must be at least 7 bytes, or the last from would
    // lie past the end.
    const size_t from = tar.size() * static_cast<size_t>(i) / static_cast<size_t>(members) + 7;
    const size_t to = tar.size() * static_cast<size_t>(i + 1) / static_cast<size_t>(members) + 7;
    const Bytes part(tar.begin() + static_cast<std::ptrdiff_t>(i == 0 ? 0 : from),
                     tar.begin() + static_cast<std::ptrdiff_t>(std::min(to, tar.size())));
    const Bytes member = Compress(part, level);
    out.insert(out.end(), member.begin(), member.end());
  }
  return out;
}

IndexedPassFixture::IndexedPassFixture()
    : dest_(MadeDirectory(root_.Path() / "dest")),
      inputs_(MadeDirectory(root_.Path() / "in")),
      in_destination_(dest_) {
  NewContext();
}

// The settings are copied here, so a test that changes workers_ or resources_ must call this again
// before the next pass. The old context is dropped, its index included.
void IndexedPassFixture::NewContext(uint64_t first_spacing) {
  context_ = std::make_unique<plugin::PluginContext>();
  context_->listing.Prepare(fake_.Table(), format_info_);
  context_->archive_index.Points().SetFirstSpacing(first_spacing);
  context_->prefetch_settings.workers = workers_;
  context_->prefetch_settings.resources = resources_;
}

std::string IndexedPassFixture::Write(const Bytes& bytes, const std::string& name) {
  const std::string path = (inputs_ / name).string();
  WriteFile(path, bytes);
  return path;
}

std::vector<Bytes> IndexedPassFixture::List(const std::string& path) {
  const Bytes head = ReadFile(path);
  EXPECT_EQ(context_->listing.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size())),
            1);
  std::vector<Bytes> items;
  std::array<uint8_t, 400> info{};
  for (;;) {
    Bytes item(host::ListItemRef::kRecordSize, 0);
    // Any answer but kListItem ends the loop and is not kept, so callers judge a listing by its
    // items.
    if (context_->listing.GetListItem(item.data(), info.data()) != host::kListItem)
      break;
    items.push_back(item);
  }
  uint8_t arc_info[64] = {};
  context_->listing.Close(arc_info);
  return items;
}

Outcome IndexedPassFixture::Extract(const std::string& path, ExtractFlags flags) {
  // The destination is the current directory: only what it holds goes.
  for (const auto& entry : fs::directory_iterator(dest_))
    fs::remove_all(entry.path());
  fake_.calls.clear();
  fake_.received.clear();
  Outcome outcome;
  // Read before the pass, so it tells whether the listing left entries to use.
  outcome.indexed = context_->archive_index.Entries().Count() > 0;
  // The stream's counters run on from the listing, so the pass is measured by the difference.
  const uint64_t before = context_->stream.DeliveredBytes();
  const uint64_t prefetched_before = context_->stream.PrefetchedBytes();
  context_->extractor.Extract(ExtractRequest(path, flags).data());
  outcome.decoded = context_->stream.DeliveredBytes() - before;
  outcome.prefetched = context_->stream.PrefetchedBytes() - prefetched_before;
  for (const std::string& call : fake_.CallsWithoutDataTraffic()) {
    if (call.rfind("IsCancelled", 0) != 0)
      outcome.calls.push_back(call);
  }
  outcome.received = fake_.received;
  for (const auto& entry : fs::recursive_directory_iterator(dest_)) {
    if (entry.is_regular_file()) {
      const Bytes content = ReadFile(entry.path().string());
      outcome.files[fs::relative(entry.path(), dest_).generic_string()] =
          std::string(content.begin(), content.end());
    }
  }
  return outcome;
}

std::pair<Outcome, Outcome> IndexedPassFixture::WithAndWithout(const std::string& path,
                                                               ExtractFlags flags) {
  NewContext();
  List(path);
  Outcome with = Extract(path, flags);
  NewContext();
  List(path);
  // The second context is listed as well, so the released index is the only difference between the
  // two passes.
  context_->archive_index.Release();
  Outcome without = Extract(path, flags);
  return {with, without};
}

// decoded and prefetched are not compared, since an index or workers may change how much is
// decoded. The last check makes sure the second pass had no index.
void IndexedPassFixture::ExpectSame(const Outcome& with, const Outcome& without) {
  EXPECT_EQ(with.calls, without.calls);
  EXPECT_EQ(with.received, without.received);
  EXPECT_EQ(with.files, without.files);
  EXPECT_FALSE(without.indexed);
}

}  // namespace gzfmt::testing
