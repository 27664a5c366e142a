// The index a listing leaves behind, end to end through the plug-in's context: an
// extraction or test after a whole listing makes the same host calls (the data path
// aside) and writes the same files as one without an index, while it decodes only what
// the selected entries need; a second listing is served without decoding; an archive
// that changed after the listing is damage or a full decode; the cap thins the points or
// leaves the archive without an index.
#include "plugin/archive_index.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "gzip/stretch_prefetch.h"
#include "plugin/plugin_context.h"
#include "tests/support/case_name.h"
#include "tests/support/extract_request.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

using namespace host;  // records and codes
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::ExtractFlags;

constexpr uint64_t kSmallSpacing = 256 * 1024;

// A gzip member of data made by zlib at the given level.
Bytes Compress(const Bytes& data, int level) {
  z_stream z{};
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

// A tar of `count` files of `size` bytes each, every one its own content.
Bytes ManyFiles(int count, size_t size) {
  testing::TarArchiveBuilder tar;
  for (int i = 0; i < count; ++i) {
    const Bytes data = testing::CompressibleData(size, static_cast<uint32_t>(i + 1));
    char name[32];
    std::snprintf(name, sizeof(name), "d/f%03d", i);
    tar.Add(testing::TarHeaderBuilder().Name(name).Size(size).Mtime(1600000000 +
                                                                    static_cast<uint64_t>(i)),
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  return tar.End().Bytes();
}

// The tar in `members` gzip members, cut at arbitrary places.
Bytes InMembers(const Bytes& tar, int members, int level = 6) {
  Bytes out;
  for (int i = 0; i < members; ++i) {
    const size_t from = tar.size() * static_cast<size_t>(i) / static_cast<size_t>(members) + 7;
    const size_t to = tar.size() * static_cast<size_t>(i + 1) / static_cast<size_t>(members) + 7;
    const Bytes part(tar.begin() + static_cast<std::ptrdiff_t>(i == 0 ? 0 : from),
                     tar.begin() + static_cast<std::ptrdiff_t>(std::min(to, tar.size())));
    const Bytes member = Compress(part, level);
    out.insert(out.end(), member.begin(), member.end());
  }
  return out;
}

// What one pass showed: the host's calls less the data path, the bytes handed to
// ReceiveData, the files written, and how much the decoder produced for it.
struct Outcome {
  std::vector<std::string> calls;
  Bytes received;
  std::map<std::string, std::string> files;
  uint64_t decoded = 0;
  uint64_t prefetched = 0;  // of decoded, what workers decoded ahead
  bool indexed = false;
};

// The workers a pass gets, whatever the machine has, for a scope.
class ScopedWorkers {
 public:
  explicit ScopedWorkers(uint32_t workers) { gzip::StretchPrefetch::OverrideWorkers(workers); }
  ~ScopedWorkers() { gzip::StretchPrefetch::OverrideWorkers(0); }
  ScopedWorkers(const ScopedWorkers&) = delete;
  ScopedWorkers& operator=(const ScopedWorkers&) = delete;
};
constexpr uint32_t kNoWorkers = gzip::StretchPrefetch::kNoWorkers;

class ArchiveIndexTest : public ::testing::Test {
 protected:
  ArchiveIndexTest()
      : dest_(testing::MadeDirectory(root_.Path() / "dest")),
        inputs_(testing::MadeDirectory(root_.Path() / "in")),
        in_destination_(dest_) {
    NewContext();
  }

  void NewContext(uint64_t first_spacing = kSmallSpacing) {
    context_ = std::make_unique<PluginContext>();
    context_->listing.Prepare(fake_.Table(), format_info_);
    context_->archive_index.Points().SetFirstSpacing(first_spacing);
  }

  std::string Write(const Bytes& bytes, const std::string& name = "a.tar.gz") {
    const std::string path = (inputs_ / name).string();
    testing::WriteFile(path, bytes);
    return path;
  }

  // Open, every GetListItem, Close: the items' records as the host got them.
  std::vector<Bytes> List(const std::string& path) {
    const Bytes head = testing::ReadFile(path);
    EXPECT_EQ(context_->listing.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size())),
              1);
    std::vector<Bytes> items;
    std::array<uint8_t, 400> info{};
    for (;;) {
      Bytes item(ListItemRef::kRecordSize, 0);
      if (context_->listing.GetListItem(item.data(), info.data()) != kListItem)
        break;
      items.push_back(item);
    }
    uint8_t arc_info[64] = {};
    context_->listing.Close(arc_info);
    return items;
  }

  Outcome Extract(const std::string& path, ExtractFlags flags) {
    // The destination is the current directory: only what it holds goes.
    for (const auto& entry : fs::directory_iterator(dest_))
      fs::remove_all(entry.path());
    fake_.calls.clear();
    fake_.received.clear();
    Outcome outcome;
    outcome.indexed = context_->archive_index.Entries().Count() > 0;
    const uint64_t before = context_->stream.DeliveredBytes();
    const uint64_t prefetched_before = context_->stream.PrefetchedBytes();
    context_->extractor.Extract(testing::ExtractRequest(path, flags).data());
    outcome.decoded = context_->stream.DeliveredBytes() - before;
    outcome.prefetched = context_->stream.PrefetchedBytes() - prefetched_before;
    for (const std::string& call : fake_.CallsWithoutDataTraffic()) {
      if (call.rfind("IsCancelled", 0) != 0)
        outcome.calls.push_back(call);
    }
    outcome.received = fake_.received;
    for (const auto& entry : fs::recursive_directory_iterator(dest_)) {
      if (entry.is_regular_file()) {
        const Bytes content = testing::ReadFile(entry.path().string());
        outcome.files[fs::relative(entry.path(), dest_).generic_string()] =
            std::string(content.begin(), content.end());
      }
    }
    return outcome;
  }

  // The same pass after a whole listing, once with the index it left and once with the
  // index released: what each showed.
  std::pair<Outcome, Outcome> WithAndWithout(const std::string& path, ExtractFlags flags) {
    NewContext();
    List(path);
    Outcome with = Extract(path, flags);
    NewContext();
    List(path);
    context_->archive_index.Release();
    Outcome without = Extract(path, flags);
    return {with, without};
  }

  static void ExpectSame(const Outcome& with, const Outcome& without) {
    EXPECT_EQ(with.calls, without.calls);
    EXPECT_EQ(with.received, without.received);
    EXPECT_EQ(with.files, without.files);
    EXPECT_FALSE(without.indexed);
  }

  testing::FakeHost fake_;
  testing::TempDir root_;
  fs::path dest_;
  fs::path inputs_;
  testing::ScopedCurrentDirectory in_destination_;
  std::unique_ptr<PluginContext> context_;
  uint8_t format_info_[256] = {};
};

// Every compressed tar fixture, extracted and tested: the index changes nothing the host
// sees but the data path.
TEST_F(ArchiveIndexTest, FixturesGiveTheSameCallsAndFilesWithAndWithoutAnIndex) {
  int indexed = 0;
  for (const char* folder : {"tar_extract", "tar_modern", "tar_headers", "members"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(GZFMT_TEST_DATA_DIR) / folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 7 || name.compare(name.size() - 7, 7, ".tar.gz") != 0)
        continue;
      // The extraction opens the archive by the path the listing had: copy it in.
      const std::string path = Write(testing::ReadFile(entry.path().string()), name);
      for (const bool testing : {false, true}) {
        SCOPED_TRACE(std::string(folder) + "/" + name + (testing ? " test" : " extract"));
        const auto [with, without] = WithAndWithout(path, {.testing = testing});
        ExpectSame(with, without);
        indexed += with.indexed ? 1 : 0;
      }
    }
  }
  EXPECT_GT(indexed, 10) << "the fixtures' listings left indexes";
}

// A stream of several MiB with many points, in one member and in several: the whole
// archive, every single entry and a few of them come out as they do without an index.
TEST_F(ArchiveIndexTest, GeneratedArchiveGivesTheSameWithAndWithoutAnIndex) {
  const Bytes tar = ManyFiles(48, 150000);
  for (const int members : {1, 3}) {
    const std::string path = Write(InMembers(tar, members));
    const std::vector<std::function<bool(const char*)>> selections = {
        [](const char*) { return true; },
        [](const char* name) { return std::string(name).find("f047") != std::string::npos; },
        [](const char* name) { return std::string(name).find("f02") != std::string::npos; },
        [](const char* name) { return std::string(name).find("f000") != std::string::npos; },
    };
    for (size_t s = 0; s < selections.size(); ++s) {
      for (const bool testing : {false, true}) {
        SCOPED_TRACE("members " + std::to_string(members) + " selection " + std::to_string(s) +
                     (testing ? " test" : " extract"));
        fake_.select = selections[s];
        const auto [with, without] = WithAndWithout(path, {.testing = testing});
        ExpectSame(with, without);
        EXPECT_TRUE(with.indexed);
      }
    }
  }
  fake_.select = [](const char*) { return true; };
}

// One small entry near the end decodes about a spacing's worth, not the stream.
TEST_F(ArchiveIndexTest, AnEntryNearTheEndDecodesOnlyAroundIt) {
  const Bytes tar = ManyFiles(48, 150000);
  const std::string path = Write(InMembers(tar, 1));
  fake_.select = [](const char* name) {
    return std::string(name).find("f046") != std::string::npos;
  };
  const auto [with, without] = WithAndWithout(path, {});
  fake_.select = [](const char*) { return true; };
  ExpectSame(with, without);
  ASSERT_EQ(with.files.size(), 1u);
  EXPECT_GE(without.decoded, tar.size() - 1024);
  EXPECT_LE(with.decoded, 2 * kSmallSpacing + 150000 + 65536);
}

// A decoder resumed at each point decodes what the stream holds there, up to and over
// the next point (whose check passes), in one member and across members.
TEST_F(ArchiveIndexTest, ResumedDecodeEqualsTheStreamAtEveryPoint) {
  const Bytes tar = ManyFiles(40, 120000);
  for (const int members : {1, 4}) {
    SCOPED_TRACE("members " + std::to_string(members));
    NewContext();
    const std::string path = Write(InMembers(tar, members));
    List(path);
    const gzip::StreamIndex& index = context_->archive_index.Points();
    const auto points = index.Points();
    ASSERT_GT(points.size(), 10u);
    ASSERT_TRUE(context_->reader.OpenArchive(path.c_str()));
    for (size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE("point " + std::to_string(i));
      const uint64_t from = points[i].StreamOffset();
      const uint64_t to = i + 1 < points.size() ? points[i + 1].StreamOffset() + 4096 : tar.size();
      ASSERT_TRUE(context_->stream.ResumeAt(points[i], index));
      Bytes got(static_cast<size_t>(to - from));
      bool error = false;
      ASSERT_EQ(context_->stream.ReadStream(got.data(), static_cast<uint32_t>(got.size()), &error),
                got.size());
      EXPECT_FALSE(error);
      EXPECT_FALSE(context_->stream.StretchDamaged());
      EXPECT_TRUE(
          std::equal(got.begin(), got.end(), tar.begin() + static_cast<std::ptrdiff_t>(from)));
    }
    context_->stream.ReleaseStream();
    context_->reader.CloseArchive();
  }
}

// Bytes changed after the listing, size and time kept: the stretch that holds them is
// damage, reported with the archive's path; an entry cut by the damage is removed, and
// no file that was written differs from its original unless the damage lay in it.
TEST_F(ArchiveIndexTest, ArchiveChangedInsideAStretchIsDamage) {
  const Bytes tar = ManyFiles(30, 100000);
  struct Case {
    const char* name;
    int level;  // 0: stored blocks, so that the changed bytes decode and only the CRC tells
  };
  for (const uint32_t workers : {kNoWorkers, 3u})
    for (const Case c : {Case{"stored", 0}, Case{"compressed", 6}}) {
      SCOPED_TRACE(std::string(c.name) + (workers == kNoWorkers ? "" : " with workers"));
      const ScopedWorkers scoped(workers);
      NewContext();
      Bytes archive = InMembers(tar, 1, c.level);
      const std::string path = Write(archive);
      List(path);
      ASSERT_GT(context_->archive_index.Entries().Count(), 0u);
      const auto time = fs::last_write_time(path);
      archive[archive.size() / 2] ^= 0x55;
      archive[archive.size() / 2 + 1] ^= 0x55;
      testing::WriteFile(path, archive);
      fs::last_write_time(path, time);
      // Where the file system keeps the time less finely than it was read (wine), the file
      // counts as changed instead: decoded whole, the damage found at its trailer.
      ASSERT_TRUE(context_->reader.OpenArchive(path.c_str()));
      const bool still_indexed = context_->archive_index.Matches(context_->reader, path.c_str());
      context_->reader.CloseArchive();
#if !defined(_WIN32)
      EXPECT_TRUE(still_indexed);
#endif
      const Outcome outcome = Extract(path, {});
      const std::vector<std::string> errors = fake_.Errors();
      EXPECT_NE(std::find(errors.begin(), errors.end(), "ShowError(0," + path + ")"), errors.end())
          << ::testing::PrintToString(errors);
      if (still_indexed) {
        EXPECT_LT(outcome.decoded, tar.size()) << "the pass stopped at the damage";
      }
      size_t differing = 0;
      for (const auto& [name, content] : outcome.files) {
        const int i = std::stoi(name.substr(name.size() - 3));
        const Bytes original = testing::CompressibleData(100000, static_cast<uint32_t>(i + 1));
        differing += content != std::string(original.begin(), original.end()) ? 1u : 0u;
      }
      EXPECT_LE(differing, 1u);
    }
}

// What a raw inflate of a gzip member's DEFLATE data (behind a bare 10-byte header)
// gives, whatever its trailer says.
Bytes InflatedBody(const Bytes& member) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(64u << 20);
  z.next_in = const_cast<Bytef*>(member.data() + 10);
  z.avail_in = static_cast<uInt>(member.size() - 10);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  ::inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  ::inflateEnd(&z);
  return out;
}

// Bytes changed after the listing in a stretch that the pass leaves part way (behind the
// entry chosen, before the next access point, in a later block than the entry's end):
// the pass decodes the stretch to its end before it jumps on, and reports the damage.
TEST_F(ArchiveIndexTest, DamageInTheRestOfAStretchLeftPartWayIsReported) {
  const Bytes tar = ManyFiles(30, 100000);
  Bytes archive = InMembers(tar, 1, /*level=*/0);
  const std::string path = Write(archive);
  List(path);
  const auto points = context_->archive_index.Points().Points();
  ASSERT_GT(points.size(), 4u);
  // The entry f004 (data from 4 * 100864 + 512), and the first point behind its end.
  const uint64_t entry_end = 4 * 100864 + 512 + 100000;
  uint64_t next_point = 0;
  for (const gzip::AccessPoint& point : points) {
    if (point.StreamOffset() > entry_end) {
      next_point = point.StreamOffset();
      break;
    }
  }
  ASSERT_GT(next_point, entry_end + 131072) << "room for a whole block between them";
  // A byte of a stored block well between the two, found by trying: a change that
  // decodes, at one place in that room.
  const auto time = fs::last_write_time(path);
  bool placed = false;
  for (size_t at = 10 + entry_end + 80000; !placed && at < archive.size() - 8; ++at) {
    Bytes changed = archive;
    changed[at] ^= 0x01;
    const Bytes body = InflatedBody(changed);
    if (body.size() != tar.size())
      continue;
    const auto differs = std::mismatch(body.begin(), body.end(), tar.begin());
    const auto where = static_cast<uint64_t>(differs.first - body.begin());
    if (where > entry_end + 65536 && where + 4096 < next_point) {
      archive = changed;
      placed = true;
    }
  }
  ASSERT_TRUE(placed);
  testing::WriteFile(path, archive);
  fs::last_write_time(path, time);
  // f004, then an entry past the next point: the stream jumps there.
  fake_.select = [](const char* name) {
    const std::string text(name);
    return text.ends_with("f004") || text.ends_with("f029");
  };
  Extract(path, {});
  fake_.select = [](const char*) { return true; };
  const std::vector<std::string> errors = fake_.Errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), "ShowError(0," + path + ")"), errors.end())
      << ::testing::PrintToString(errors);
}

// Another file at the path (same bytes, new identity), or the same file touched: a full
// decode, with the same results.
TEST_F(ArchiveIndexTest, ArchiveReplacedOrTouchedIsDecodedWhole) {
  const Bytes tar = ManyFiles(20, 100000);
  const Bytes archive = InMembers(tar, 1);
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replaced" : "touched");
    NewContext();
    const std::string path = Write(archive);
    List(path);
    ASSERT_GT(context_->archive_index.Entries().Count(), 0u);
    const auto time = fs::last_write_time(path);
    if (replace) {
      const std::string other = Write(archive, "other.tar.gz");
      fs::last_write_time(other, time);
      fs::remove(path);
      fs::rename(other, path);
    } else {
      fs::last_write_time(path, time + std::chrono::seconds(5));
    }
    fake_.select = [](const char* name) {
      return std::string(name).find("f019") != std::string::npos;
    };
    const Outcome changed = Extract(path, {});
    NewContext();
    List(path);
    context_->archive_index.Release();
    const Outcome whole = Extract(path, {});
    fake_.select = [](const char*) { return true; };
    EXPECT_EQ(changed.calls, whole.calls);
    EXPECT_EQ(changed.files, whole.files);
    EXPECT_GE(changed.decoded, tar.size() - 1024) << "decoded whole";
  }
}

// A second listing of the unchanged archive, through Open and through TarOpen: the same
// records and calls, no UpdateCrc, nothing decoded.
TEST_F(ArchiveIndexTest, SecondListingIsServedFromTheEntryTable) {
  const Bytes tar = ManyFiles(12, 50000);
  const std::string path = Write(InMembers(tar, 2));
  fake_.calls.clear();
  const std::vector<Bytes> first = List(path);
  // The polls are the data path's.
  const auto without_polls = [this] {
    std::vector<std::string> calls = fake_.CallsWithoutDataTraffic();
    std::erase_if(calls, [](const std::string& call) { return call.rfind("IsCancelled", 0) == 0; });
    return calls;
  };
  const std::vector<std::string> first_calls = without_polls();
  ASSERT_EQ(first.size(), 12u);
  fake_.calls.clear();
  const uint64_t before = context_->stream.DeliveredBytes();
  EXPECT_EQ(List(path), first);
  EXPECT_EQ(context_->stream.DeliveredBytes(), before);
  EXPECT_EQ(fake_.CallsNamed({"UpdateCrc"}).size(), 0u);
  EXPECT_EQ(without_polls(), first_calls);

  // TarOpen on the open archive walks the same entries.
  const Bytes head = testing::ReadFile(path);
  ASSERT_EQ(context_->listing.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size())),
            1);
  ASSERT_EQ(context_->tar_listing.TarOpen(path.c_str(), std::span<const uint8_t>(tar.data(), 512)),
            1);
  std::vector<Bytes> again;
  for (;;) {
    Bytes item(ListItemRef::kRecordSize, 0);
    if (context_->tar_listing.NextTarEntry(ListItemRef(item.data()), nullptr) != kListItem)
      break;
    again.push_back(item);
  }
  uint8_t arc_info[64] = {};
  context_->tar_listing.TarClose(ArcInfoRef(arc_info));
  context_->listing.Close(arc_info);
  EXPECT_EQ(again, first);
  EXPECT_EQ(context_->stream.DeliveredBytes(), before);
}

// A small cap: the points are thinned to fit beside the entries, and the results stay;
// a cap the entries alone outgrow: no index, today's full decode.
TEST_F(ArchiveIndexTest, TheCapThinsPointsAndRefusesAHugeEntryTable) {
  const Bytes tar = ManyFiles(40, 120000);
  const std::string path = Write(InMembers(tar, 1));
  NewContext();
  List(path);
  const size_t unthinned = context_->archive_index.Points().Points().size();
  ASSERT_GT(unthinned, 8u);

  const size_t cap = 6 * sizeof(gzip::AccessPoint);
  fake_.select = [](const char* name) {
    return std::string(name).find("f038") != std::string::npos;
  };
  NewContext();
  context_->archive_index.LimitForTesting(cap);
  List(path);
  const gzip::StreamIndex& points = context_->archive_index.Points();
  EXPECT_GT(points.Spacing(), kSmallSpacing);
  EXPECT_LT(points.Points().size(), unthinned);
  EXPECT_GE(points.Points().size(), 2u);
  EXPECT_LE(points.Bytes() + context_->archive_index.Entries().Bytes(), cap);
  const Outcome thinned = Extract(path, {});
  EXPECT_TRUE(thinned.indexed);
  EXPECT_LT(thinned.decoded, tar.size() / 2);

  NewContext();
  context_->archive_index.LimitForTesting(1000);  // less than 40 entries take
  List(path);
  EXPECT_EQ(context_->archive_index.Entries().Count(), 0u);
  const Outcome unindexed = Extract(path, {});
  fake_.select = [](const char*) { return true; };
  EXPECT_EQ(thinned.calls, unindexed.calls);
  EXPECT_EQ(thinned.files, unindexed.files);
  EXPECT_GE(unindexed.decoded, tar.size() - 1024);
}

}  // namespace
}  // namespace gzfmt::plugin

namespace gzfmt::plugin {
namespace {

// The same indexed pass decoded by the host thread alone and with workers decoding the
// stretches ahead: the host sees the same calls (but for the data path), files and bytes.
TEST_F(ArchiveIndexTest, WorkersGiveTheSameAsTheHostThreadAlone) {
  const Bytes tar = ManyFiles(48, 150000);
  for (const int members : {1, 3}) {
    const std::string path = Write(InMembers(tar, members));
    const std::vector<std::function<bool(const char*)>> selections = {
        [](const char*) { return true; },
        [](const char* name) { return std::string(name).find("f047") != std::string::npos; },
        [](const char* name) { return std::string(name).find("f02") != std::string::npos; },
    };
    for (size_t s = 0; s < selections.size(); ++s) {
      for (const bool testing : {false, true}) {
        fake_.select = selections[s];
        Outcome alone;
        {
          const ScopedWorkers scoped(kNoWorkers);
          NewContext();
          List(path);
          alone = Extract(path, {.testing = testing});
        }
        EXPECT_EQ(alone.prefetched, 0u);
        for (const uint32_t workers : {1u, 3u, 8u}) {
          SCOPED_TRACE("members " + std::to_string(members) + " selection " + std::to_string(s) +
                       " workers " + std::to_string(workers) + (testing ? " test" : " extract"));
          const ScopedWorkers scoped(workers);
          NewContext();
          List(path);
          const Outcome with = Extract(path, {.testing = testing});
          EXPECT_TRUE(with.indexed);
          EXPECT_EQ(with.calls, alone.calls);
          EXPECT_EQ(with.received, alone.received);
          EXPECT_EQ(with.files, alone.files);
          if (s == 0) {
            EXPECT_GT(with.prefetched, with.decoded / 2) << "workers decoded the stretches";
          }
        }
      }
    }
  }
  fake_.select = [](const char*) { return true; };
}

// A cancel while workers decode ahead stops the pass as it stops a serial one: fewer files,
// no error, the workers joined; the next pass is whole again.
TEST_F(ArchiveIndexTest, CancelWithWorkersRunningStopsThePass) {
  const Bytes tar = ManyFiles(48, 150000);
  const std::string path = Write(InMembers(tar, 1));
  const ScopedWorkers scoped(4);
  NewContext();
  List(path);
  fake_.polls = 0;
  const Outcome whole = Extract(path, {});
  const int64_t polls = fake_.polls;
  EXPECT_EQ(whole.files.size(), 48u);
  EXPECT_GT(whole.prefetched, 0u);
  // Halfway through the same pass, by the host's polls.
  NewContext();
  List(path);
  fake_.polls = 0;
  fake_.cancel_after_polls = polls / 2;
  const Outcome cancelled = Extract(path, {});
  fake_.cancel_after_polls = -1;
  EXPECT_GT(cancelled.prefetched, 0u) << "workers were running";
  EXPECT_LT(cancelled.files.size(), 48u);
  EXPECT_TRUE(fake_.Errors().empty()) << ::testing::PrintToString(fake_.Errors());
}

}  // namespace
}  // namespace gzfmt::plugin
