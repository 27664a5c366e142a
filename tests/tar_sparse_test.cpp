// Sparse tar entries: the maps of the three forms read (and refused) by the tar reader,
// and extraction and testing through the plug-in's context, checked against the trees
// GNU tar makes of archives GNU tar and bsdtar wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/tar_extractor.h"
#include "tar/tar_reader.h"
#include "tests/support/case_name.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/gnu_tar_listing.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_builder.h"
#include "tests/support/tar_reader_harness.h"

namespace gzfmt {
namespace {

namespace fs = std::filesystem;
using testing::PaxRecord;
using testing::TarArchiveBuilder;
using testing::TarHeaderBuilder;

// A pax 'x' header with these records, then a file entry of stored bytes.
TarArchiveBuilder& AddPaxSparse(TarArchiveBuilder& archive, const std::string& records,
                                const std::string& stored, const char* name = "GNUSparseFile.0/f") {
  // Size() is the length of the records themselves, which are this header's data. The records
  // describe the header that comes next, so the two Add calls must stay adjacent and in this
  // order.
  archive.Add(TarHeaderBuilder().Name("PaxHeaders/f").Type('x').Size(records.size()), records);
  // The default name here differs from the "f" in the records, so a test that sees "f" knows the
  // name came from the pax records.
  return archive.Add(TarHeaderBuilder().Name(name).Size(stored.size()), stored);
}

// The whole map sits in one record as offset,length pairs. "0,3,9998,2" with a real size of 10000
// puts 3 stored bytes at 0 and 2 at 9998, so the entry stores 5 bytes and the rest is hole.
std::string Version01(const char* real_size, const char* map) {
  return PaxRecord("GNU.sparse.size", real_size) + PaxRecord("GNU.sparse.name", "f") +
         PaxRecord("GNU.sparse.map", map);
}

// These records carry no map. The entry's data has to begin with one, so pair this with
// DataWithMap().
std::string Version10(const char* real_size) {
  return PaxRecord("GNU.sparse.major", "1") + PaxRecord("GNU.sparse.minor", "0") +
         PaxRecord("GNU.sparse.name", "f") + PaxRecord("GNU.sparse.realsize", real_size);
}

// A pax 1.0 entry's data: the map's lines padded to a block, then the stored bytes.
std::string DataWithMap(const std::string& lines, const std::string& stored) {
  std::string data = lines;
  // Rounds up to whole 512-byte blocks: 13 bytes of lines give (13 + 511) / 512 * 512 = 512, and
  // lines that already fill a block gain nothing.
  data.resize((lines.size() + 511) / 512 * 512, '\0');
  return data + stored;
}

// --- The reader ---------------------------------------------------------------------

class SparseReaderTest : public testing::TarReaderTest {
 protected:
  // Lists the archive's first entry and checks that the entry behind it ("after") is
  // still listed, unless the first one was refused (which ends the walk).
  testing::Listed First(TarArchiveBuilder& archive) {
    // The entry is only appended here; a test that wants to see it calls Next() again. End()
    // closes the archive, so nothing can be added after First().
    archive.Add(TarHeaderBuilder().Name("after").Size(2), "ok");
    Load(archive.End().Bytes());
    return Next();
  }
};

TEST_F(SparseReaderTest, ReadsEachPaxFormUnderItsOwnNameAndRealSize) {
  struct Form {
    const char* what;
    std::string records;
    std::string data;
  };
  // All three forms describe the same file, five stored bytes in a file of 10000, so one set of
  // checks serves them all. The 0.0 form repeats offset and numbytes records once per pair and
  // takes its name from the ordinary path record.
  const Form forms[] = {
      {"0.0",
       PaxRecord("GNU.sparse.size", "10000") + PaxRecord("GNU.sparse.numblocks", "2") +
           PaxRecord("GNU.sparse.offset", "0") + PaxRecord("GNU.sparse.numbytes", "3") +
           PaxRecord("GNU.sparse.offset", "9998") + PaxRecord("GNU.sparse.numbytes", "2") +
           PaxRecord("path", "f"),
       "abcde"},
      {"0.1", Version01("10000", "0,3,9998,2"), "abcde"},
      {"1.0", Version10("10000"), DataWithMap("2\n0\n3\n9998\n2\n", "abcde")},
  };
  for (const Form& form : forms) {
    TarArchiveBuilder archive;
    AddPaxSparse(archive, form.records, form.data);
    const testing::Listed sparse = First(archive);
    ASSERT_EQ(sparse.result, tar::EntryResult::kEntry) << form.what;
    EXPECT_EQ(sparse.name, "f") << form.what;
    EXPECT_EQ(sparse.size, 10000u) << form.what;
    // For the 1.0 form the entry holds 517 bytes, and the 512-byte map block must not be counted
    // as file data.
    EXPECT_EQ(sparse.data_length, 5u) << form.what;
    // Fatal, because the lines below dereference the map and index its second segment.
    ASSERT_NE(reader_.Sparse(), nullptr) << form.what;
    ASSERT_EQ(reader_.Sparse()->Segments().size(), 2u) << form.what;
    EXPECT_EQ(reader_.Sparse()->Segments()[1].offset, 9998u) << form.what;
    // The stored bytes follow where the reader leaves the stream, after a 1.0 map too.
    char first = 0;
    bool error = false;
    // Were the 1.0 map left unread, this byte would be '2', the first character of its pair count.
    stream_.ReadStream(&first, 1, &error);
    EXPECT_EQ(first, 'a') << form.what;
    // Only one of the five stored bytes was read, so Next() has to pass over the other four and
    // the padding to reach this header.
    const testing::Listed after = Next();
    EXPECT_EQ(after.name, "after") << form.what;
    // The map belongs to one entry and must not linger when an ordinary file follows.
    EXPECT_EQ(reader_.Sparse(), nullptr) << form.what;
  }
}

struct MalformedCase {
  const char* what;
  std::string records;
  std::string data;
};

// googletest finds this overload through the argument's type and prints the label instead of the
// raw records and data.
void PrintTo(const MalformedCase& c, std::ostream* out) {
  *out << c.what;
}

// Apart from the fault in the label, a case is kept plausible, so that another check does not
// refuse it first. "unsorted" stores exactly its 10 + 10 bytes, and "past the real size" fails
// only because 95 + 10 exceeds 100. In the case cut by padding, two pairs need four numbers, but
// NUL bytes follow the second.
const MalformedCase kMalformed[] = {
    {"unsorted", Version01("200", "100,10,0,10"), std::string(20, 'x')},
    {"overlapping", Version01("200", "0,100,50,100"), std::string(200, 'x')},
    {"past the real size", Version01("100", "0,10,95,10"), std::string(20, 'x')},
    {"an empty pair past the real size", Version01("100", "0,10,101,0"), std::string(10, 'x')},
    {"an odd count of numbers", Version01("100", "0,10,50"), std::string(10, 'x')},
    {"a number that is none", Version01("100", "0,1x"), std::string(10, 'x')},
    {"lengths short of the stored data", Version01("100", "0,10"), std::string(20, 'x')},
    {"no real size", PaxRecord("GNU.sparse.name", "f") + PaxRecord("GNU.sparse.map", "0,1"), "x"},
    {"a length without its offset",
     PaxRecord("GNU.sparse.size", "10") + PaxRecord("GNU.sparse.numbytes", "1"), "x"},
    {"an offset without its length",
     PaxRecord("GNU.sparse.size", "10") + PaxRecord("GNU.sparse.offset", "0") +
         PaxRecord("GNU.sparse.offset", "1") + PaxRecord("GNU.sparse.numbytes", "1"),
     "x"},
    {"a version past 1.0",
     PaxRecord("GNU.sparse.major", "2") + PaxRecord("GNU.sparse.minor", "0") +
         PaxRecord("GNU.sparse.realsize", "10"),
     DataWithMap("1\n0\n1\n", "x")},
    // 200 pairs announced, 254 numbers fill the one block the data has.
    {"a 1.0 map that runs past the data", Version10("100000"),
     [] {
       std::string lines = "200\n";
       // "200\n" takes 4 bytes and 254 lines of "1\n" take 508, which is exactly 512. The 200
       // pairs would need 400 numbers, so the map is still incomplete when the entry's data ends.
       while (lines.size() < 512)
         lines += "1\n";
       return lines;
     }()},
    {"a 1.0 map with a letter", Version10("100"), DataWithMap("1\n0\nten\n", "x")},
    {"a 1.0 map cut by its padding", Version10("100"), DataWithMap("2\n0\n1\n", "x")},
};

class MalformedSparseMapTest : public SparseReaderTest,
                               public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedSparseMapTest, IsBadData) {
  TarArchiveBuilder archive;
  AddPaxSparse(archive, GetParam().records, GetParam().data);
  // The map is refused while the entry is being listed, before a caller asks for its contents.
  EXPECT_EQ(First(archive).result, tar::EntryResult::kBadHeader);
}

INSTANTIATE_TEST_SUITE_P(Maps, MalformedSparseMapTest, ::testing::ValuesIn(kMalformed),
                         testing::CaseName{});

TEST_F(SparseReaderTest, AnOldGnuPairPastTheRealSizeIsBadData) {
  TarArchiveBuilder archive;
  // The numbers are octal: 144 is 100, 12 is 10 and the real size 100 is 64, so the segment would
  // end at 110 in a file of 64. The literals are split after each \0 because digits following
  // directly would be read as part of the escape, and the explicit length of 24 keeps the embedded
  // NULs.
  archive.AddRaw(TarHeaderBuilder()
                     .Name("old")
                     .Magic(std::string("ustar  \0", 8))
                     .Type('S')
                     .Size(10)
                     .Raw(386, std::string_view("00000000144\0"
                                                "00000000012\0",
                                                24))  // 10 bytes at 100
                     .Raw(483, "00000000100")         // in a file of 64 bytes
                     .Build());
  // The ten bytes announced by Size(10) still occupy a full block in the archive.
  archive.AddRaw(std::vector<uint8_t>(512, 'x'));
  EXPECT_EQ(First(archive).result, tar::EntryResult::kBadHeader);
}

// --- Extraction and testing ---------------------------------------------------------

class SparseExtractTest : public testing::ExtractionFixture {
 public:
  // Wraps the tar in a single gzip member, so the test goes through decompression as well as the
  // tar reader. It is public because ExpectBombRefused(), a free function, calls it.
  int32_t Extract(const TarArchiveBuilder& tar, testing::ExtractFlags flags = {}) {
    testing::GzipMember member;
    member.payload = tar.Bytes();
    return ExtractFile(WriteArchive(member.Build(), inputs_ / "sparse.tar.gz"), flags);
  }
};

// The limit itself is still accepted and one byte more is refused, both for the 1 GiB floor with
// nothing stored and for the 64-fold limit.
TEST(SparseBombTest, RefusesARealSizePastTheLargerOf1GiBAnd64TimesTheStoredData) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  EXPECT_FALSE(plugin::TarExtractor::IsSparseBomb(kGiB, 0));
  EXPECT_TRUE(plugin::TarExtractor::IsSparseBomb(kGiB + 1, 0));
  EXPECT_FALSE(plugin::TarExtractor::IsSparseBomb(64 * kGiB, kGiB));
  EXPECT_TRUE(plugin::TarExtractor::IsSparseBomb(64 * kGiB + 1, kGiB));
  // 64 times the stored size does not fit in 64 bits here. A wrapped product would be UINT64_MAX -
  // 63, just below the real size, and the file would be refused wrongly.
  EXPECT_FALSE(plugin::TarExtractor::IsSparseBomb(UINT64_MAX, UINT64_MAX / 2));
}

// 4 GiB of holes behind ten stored bytes: refused, extracting or testing alike, and the
// entry behind it comes out.
void ExpectBombRefused(SparseExtractTest& test, testing::FakeHost& fake, const fs::path& dest,
                       bool testing_mode) {
  TarArchiveBuilder tar;
  // The empty pair at 4294967296 is valid because its offset equals the real size. Ten stored
  // bytes times 64 is only 640, so the 1 GiB floor is the limit that applies.
  AddPaxSparse(tar, Version01("4294967296", "0,10,4294967296,0"), "0123456789");
  tar.Add(TarHeaderBuilder().Name("after").Size(2), "ok").End();
  // The same result as a run without errors: refusing one entry does not fail the whole operation.
  EXPECT_EQ(test.Extract(tar, {.testing = testing_mode}), 1);
  EXPECT_EQ(fake.CallsNamed({"ShowError"}), std::vector<std::string>{"ShowError(10,f)"});
  EXPECT_FALSE(fs::exists(dest / "f"));
  EXPECT_EQ(fs::exists(dest / "after"), !testing_mode);
  // Only the next entry's bytes reach the host.
  EXPECT_EQ(fake.received, (std::vector<uint8_t>{'o', 'k'}));
}

TEST_F(SparseExtractTest, ABombIsRefusedAndTheNextEntryComesOut) {
  ExpectBombRefused(*this, fake_, dest_, /*testing_mode=*/false);
}

TEST_F(SparseExtractTest, ABombIsRefusedInTestModeToo) {
  ExpectBombRefused(*this, fake_, dest_, /*testing_mode=*/true);
}

// The files of the archives GNU tar and bsdtar wrote, in archive order, as GNU tar
// extracts them: name, size and CRC-32 from the manifest beside each archive.
struct ExpectedFile {
  std::string name;
  uint64_t size = 0;
  uint32_t crc = 0;
};

// The manifest knows sizes and checksums but not the archive's order, and the listing supplies the
// order, so the two are joined by name. A name found in only one of them is left out.
std::vector<ExpectedFile> FilesOf(const std::string& fixture) {
  const std::string base = std::string(GZFMT_TEST_DATA_DIR) + "/tar_headers/" + fixture;
  std::ifstream manifest(base + ".manifest");
  std::vector<ExpectedFile> by_name;
  // Each record has five fields. Kind and time are unused but must be read to keep the next record
  // aligned; the checksum is hexadecimal.
  for (std::string kind, name, size, crc, time; manifest >> kind >> name >> size >> crc >> time;)
    by_name.push_back(
        {name, std::stoull(size), static_cast<uint32_t>(std::stoul(crc, nullptr, 16))});
  std::vector<ExpectedFile> in_order;
  for (const testing::ListedEntry& entry : testing::GnuTarListing(base + ".list", false)) {
    for (const ExpectedFile& file : by_name) {
      // Manifest names go through RecordName() first so that both sides are compared in the same
      // spelling.
      if (testing::RecordName(file.name) == entry.name)
        in_order.push_back(file);
    }
  }
  return in_order;
}

class SparseFixtureTest : public SparseExtractTest,
                          public ::testing::WithParamInterface<const char*> {};

// The host receives the files' contents back to back in one buffer, so they are cut apart by the
// expected sizes, in archive order. The checksums match only if holes arrive as zero bytes.
TEST_P(SparseFixtureTest, TestModeHandsTheHostEachFilesRealContents) {
  const std::string archive =
      std::string(GZFMT_TEST_DATA_DIR) + "/tar_headers/" + GetParam() + ".tar.gz";
  ASSERT_EQ(ExtractFile(archive, {.testing = true}), 1);
  EXPECT_TRUE(fake_.Errors().empty());
  const std::vector<ExpectedFile> files = FilesOf(GetParam());
  ASSERT_FALSE(files.empty());
  uint64_t at = 0;
  for (const ExpectedFile& file : files) {
    // Fatal, since the checksum below would otherwise read beyond the received bytes.
    ASSERT_LE(at + file.size, fake_.received.size()) << file.name;
    // UpdateCrc32() works on the raw register, so the all-ones start and the final inversion are
    // done here.
    const uint32_t crc = ~testing::UpdateCrc32(0xFFFFFFFFu, fake_.received.data() + at,
                                               static_cast<uint32_t>(file.size));
    EXPECT_EQ(crc, file.crc) << file.name;
    at += file.size;
  }
  // Catches surplus bytes after the last file, which the loop would not notice.
  EXPECT_EQ(at, fake_.received.size());
}

#if !defined(_WIN32)
TEST_P(SparseFixtureTest, HolesStayHolesWhereTheFileSystemKeepsThem) {
  // Whether this file system keeps holes at all: a probe made by seeking.
  {
    std::ofstream probe(dest_ / "probe", std::ios::binary);
    // Seeking to 4 MiB - 1 and writing one byte makes a 4 MiB file with almost nothing stored. The
    // enclosing braces close the stream, so the byte is flushed before stat() looks.
    probe.seekp((4 << 20) - 1);
    probe.put('x');
  }
  struct stat probe {};
  ASSERT_EQ(::stat((dest_ / "probe").c_str(), &probe), 0);
  // st_blocks counts units of 512 bytes. If the probe occupies its full 4 MiB, the file system
  // filled the gap and the test could prove nothing.
  if (static_cast<uint64_t>(probe.st_blocks) * 512 >= (4u << 20))
    GTEST_SKIP() << "the file system here keeps no holes";
  fs::remove(dest_ / "probe");

  const std::string archive =
      std::string(GZFMT_TEST_DATA_DIR) + "/tar_headers/" + GetParam() + ".tar.gz";
  ASSERT_EQ(ExtractFile(archive), 1);
  for (const ExpectedFile& file : FilesOf(GetParam())) {
    // In small files, rounding to the file system's blocks could outweigh the holes.
    if (file.size < (64u << 10))
      continue;
    struct stat written {};
    ASSERT_EQ(::stat((dest_ / file.name).c_str(), &written), 0) << file.name;
    EXPECT_EQ(static_cast<uint64_t>(written.st_size), file.size) << file.name;
    // The space used must stay under three quarters of the length: a file of 65536 bytes may
    // occupy less than 49152. The size check above ensures that a hole at the end still counts
    // towards the length.
    EXPECT_LT(static_cast<uint64_t>(written.st_blocks) * 512, file.size / 4 * 3) << file.name;
  }
}
#endif

// Each name is the common stem of an archive, its manifest and its listing.
INSTANTIATE_TEST_SUITE_P(Fixtures, SparseFixtureTest,
                         ::testing::Values("gnu_sparse", "sparse_pax0_0", "sparse_pax0_1",
                                           "sparse_pax1_0", "sparse_bsdtar"));

}  // namespace
}  // namespace gzfmt
