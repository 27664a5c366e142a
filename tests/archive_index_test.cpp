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
#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plugin/plugin_context.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/indexed_pass_fixture.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

using namespace host;  // records and codes
namespace fs = std::filesystem;
using testing::Bytes;
using testing::ExtractFlags;
using testing::InMembers;
using testing::kSmallSpacing;
using testing::ManyFiles;
using testing::Outcome;

class ArchiveIndexTest : public testing::IndexedPassFixture {};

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
  for (const uint32_t workers : {0u, 3u})
    for (const Case c : {Case{"stored", 0}, Case{"compressed", 6}}) {
      SCOPED_TRACE(std::string(c.name) + (workers == 0 ? "" : " with workers"));
      workers_ = workers;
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
