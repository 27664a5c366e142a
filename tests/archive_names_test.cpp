// Names beyond ASCII, end to end through the plug-in's context and the fake host: what the
// listing and the host's calls show, and what lands on disk. On Linux a name is its stored
// bytes. On Windows a name that is UTF-8 beyond ASCII is in the ANSI code page by the time
// anyone sees it; these tests take that code page to be 1252, wine's own in a prefix it
// made, and skip when it is another. The archives of tests/data/archive_names come from
// GNU tar, bsdtar and Python's tarfile (make_fixtures.sh there); the rest are built here.
//
// Names on disk are compared as std::filesystem shows them in UTF-8, so that one
// expectation can say "tree/ünïcødé/café.txt" for both systems: on Windows the file system
// turns the code page's bytes back into those characters, and without the conversion the
// file would be "tree/Ã¼nÃ¯cÃ¸dÃ©/cafÃ©.txt".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/records.h"
#include "tests/support/case_name.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/system_name.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt {
namespace {

namespace fs = std::filesystem;
using testing::DiskName;
using testing::ListedName;
using testing::PaxRecord;
using testing::TarArchiveBuilder;
using testing::TarHeaderBuilder;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The names of the fixture tree, as stored (UTF-8).
const std::string kDir =
    "tree/\xC3\xBCn\xC3\xAF"
    "c\xC3\xB8"
    "d\xC3\xA9";  // ünïcødé
const std::string kCafe = kDir + "/caf\xC3\xA9.txt";
const std::string kGreek = kDir + "/\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82.txt";  // λόγος
std::string LongName() {
  std::string name = kDir + "/";
  for (int i = 0; i < 45; ++i)
    name += "\xC3\xB1";  // ñ
  return name + ".txt";
}

std::vector<uint8_t> Compress(const TarArchiveBuilder& tar) {
  testing::GzipMember member;
  member.payload = tar.Bytes();
  return member.Build();
}

TarHeaderBuilder File(const std::string& name, size_t size) {
  return TarHeaderBuilder().Name(name).Size(size).Mtime(1600000000);
}

// A pax 'x' header with the records given, for the entry behind it.
TarHeaderBuilder PaxHeader(const std::string& records) {
  return TarHeaderBuilder().Name("PaxHeaders/x").Type('x').Size(records.size());
}

// '\' and '/' both as '/', so that what is compared is the name and not the separator
// that the listing uses.
std::string Slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string FromU8(const std::u8string& text) {
  return std::string(text.begin(), text.end());
}

class ArchiveNamesTest : public testing::ExtractionFixture {
 protected:
  void SetUp() override {
    if (!testing::SystemNamesModelled())
      GTEST_SKIP() << "expects the ANSI code page 1252, not " << testing::SystemCodePage();
  }

  std::string Write(const std::vector<uint8_t>& bytes, const char* name = "archive.tar.gz") {
    return WriteArchive(bytes, inputs_ / name);
  }

  // Every item's name as the listing gives it (Open, GetListItem to the end, Close).
  std::vector<std::string> ListNames(const std::string& path) {
    const std::vector<uint8_t> head = testing::ReadFile(path);
    EXPECT_EQ(context_->listing.Open(path.c_str(), head.data(), static_cast<int32_t>(head.size())),
              1);
    std::vector<std::string> names;
    for (;;) {
      uint8_t item[host::ListItemRef::kRecordSize] = {};
      uint8_t info[host::ArcItemInfoRef::kScratchSize] = {};
      const int32_t result = context_->listing.GetListItem(item, info);
      if (result != host::kListItem) {
        EXPECT_EQ(result, host::kListEnd);
        break;
      }
      names.push_back(Slashed(host::ListItemRef(item).Name()));
    }
    uint8_t arc_info[64] = {};
    context_->listing.Close(arc_info);
    return names;
  }

  // The names ShowItemName was given during the extraction, in order.
  std::vector<std::string> ShownNames() const {
    std::vector<std::string> names;
    for (const std::string& call : fake_.CallsNamed({"ShowItemName"})) {
      const size_t comma = call.find(',');
      names.push_back(Slashed(call.substr(comma + 1, call.size() - comma - 2)));
    }
    return names;
  }

  // The destination as the file system shows it in UTF-8: each file with its contents,
  // each directory ending in '/' with an empty one.
  std::map<std::string, std::string> Tree() const { return TreeOf(dest_); }
  static std::map<std::string, std::string> TreeOf(const fs::path& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::string name = FromU8(fs::relative(entry.path(), dir).generic_u8string());
      if (entry.is_directory()) {
        tree[name + "/"] = "";
      } else {
        std::ifstream in(entry.path(), std::ios::binary);
        tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return tree;
  }

  // Empties the destination, which stays the current directory.
  void EmptyDestination() const {
    for (const auto& entry : fs::directory_iterator(dest_))
      fs::remove_all(entry.path());
  }

  // What lies beside the destination and the archives, under the temporary root.
  std::vector<std::string> Outside() const {
    std::vector<std::string> outside;
    for (const auto& [name, contents] : TreeOf(root_.Path())) {
      if (name.rfind("dest/", 0) != 0 && name.rfind("in/", 0) != 0)
        outside.push_back(name);
    }
    return outside;
  }
};

// --- Archives from everyday tools -----------------------------------------------------------

struct FixtureCase {
  const char* what;
  // Whether the tool marked its pax names hdrcharset=BINARY: they stay as stored.
  bool names_binary;
};

void PrintTo(const FixtureCase& row, std::ostream* out) {
  *out << row.what;
}

class ArchiverNamesTest : public ArchiveNamesTest,
                          public ::testing::WithParamInterface<FixtureCase> {
 protected:
  std::string Fixture() const {
    return std::string(GZFMT_TEST_DATA_DIR) + "/archive_names/" + GetParam().what + ".tar.gz";
  }
  // What the listing shows for a name stored in the archive.
  std::string Listed(const std::string& stored) const {
    return GetParam().names_binary ? stored : ListedName(stored);
  }
};

TEST_P(ArchiverNamesTest, ListsAndExtractsUnderTheSystemsNames) {
  const std::string path = Fixture();
  std::vector<std::string> stored = {"tree",          kDir,           kCafe, kGreek, LongName(),
                                     "tree/hard.txt", "tree/soft.txt"};
  if (GetParam().names_binary)
    stored = {"tree", kDir, kCafe, "tree/hard.txt"};
  std::vector<std::string> listed;
  for (const std::string& name : stored)
    listed.push_back(Listed(name));
  EXPECT_EQ(ListNames(path), listed);

  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{});
  // The host is shown the names the listing gave.
  EXPECT_EQ(ShownNames(), listed);

  std::map<std::string, std::string> expected = {
      {"tree/", ""},
      {DiskName(Listed(kDir)) + "/", ""},
      {DiskName(Listed(kCafe)), "caf\xC3\xA9\n"},
      // The links are copies of the file they name, found under its converted name.
      {"tree/hard.txt", "caf\xC3\xA9\n"},
  };
  if (!GetParam().names_binary) {
    expected[DiskName(Listed(kGreek))] = "logos\n";
    expected[DiskName(Listed(LongName()))] = "long\n";
    expected["tree/soft.txt"] = "caf\xC3\xA9\n";
  }
  const std::map<std::string, std::string> tree = Tree();
  EXPECT_EQ(tree, expected);
  // The name a user sees, spelled out rather than modelled.
  if (GetParam().names_binary && kWindows) {
    EXPECT_EQ(tree.count("tree/\xC3\x83\xC2\xBCn\xC3\x83\xC2\xAF"
                         "c\xC3\x83\xC2\xB8"
                         "d\xC3\x83\xC2\xA9/caf\xC3\x83\xC2\xA9.txt"),
              1u);
  } else {
    EXPECT_EQ(tree.count("tree/\xC3\xBCn\xC3\xAF"
                         "c\xC3\xB8"
                         "d\xC3\xA9/caf\xC3\xA9.txt"),
              1u);
  }
  if (kWindows && !GetParam().names_binary) {
    EXPECT_EQ(tree.count(kDir + "/_____.txt"), 1u);  // λόγος: five letters 1252 lacks
  }
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, ArchiverNamesTest,
    ::testing::Values(FixtureCase{"gnu", false}, FixtureCase{"gnu_posix", false},
                      FixtureCase{"bsdtar", false}, FixtureCase{"tarfile_pax", false},
                      FixtureCase{"tarfile_gnu", false}, FixtureCase{"tarfile_ustar", false},
                      FixtureCase{"bsdtar_binary", true}),
    testing::CaseName{});

// --- Every place a tar stores a name or a link target ---------------------------------------

struct StoredFormCase {
  const char* what;
  TarArchiveBuilder (*make)();
};

void PrintTo(const StoredFormCase& row, std::ostream* out) {
  *out << row.what;
}

// The file tree/ünïcødé/café.txt, named the way the row says, then hard links to it whose
// targets are stored in each of the places a target may be.
TarArchiveBuilder WithLinks(TarArchiveBuilder tar) {
  const std::string long_link = kCafe + '\0';
  const std::string pax_link = PaxRecord("linkpath", kCafe);
  tar.Add(TarHeaderBuilder().Name("link-field").Type('1').LinkName(kCafe))
      .Add(TarHeaderBuilder().Name("././@LongLink").Type('K').Size(long_link.size()), long_link)
      .Add(TarHeaderBuilder().Name("long-link").Type('1').LinkName("x"))
      .Add(PaxHeader(pax_link), pax_link)
      .Add(TarHeaderBuilder().Name("pax-link").Type('1').LinkName("x"))
      .End();
  return tar;
}

class StoredFormTest : public ArchiveNamesTest,
                       public ::testing::WithParamInterface<StoredFormCase> {};

TEST_P(StoredFormTest, ConvertsTheNameAndTheLinkTargets) {
  const std::string path = Write(Compress(GetParam().make()));
  const std::string cafe = ListedName(kCafe);
  EXPECT_EQ(ListNames(path),
            (std::vector<std::string>{cafe, "link-field", "long-link", "pax-link"}));
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{});
  const std::map<std::string, std::string> expected = {
      {"tree/", ""},
      {"tree/\xC3\xBCn\xC3\xAF"
       "c\xC3\xB8"
       "d\xC3\xA9/",
       ""},
      {"tree/\xC3\xBCn\xC3\xAF"
       "c\xC3\xB8"
       "d\xC3\xA9/caf\xC3\xA9.txt",
       "data"},
      {"link-field", "data"},
      {"long-link", "data"},
      {"pax-link", "data"},
  };
  EXPECT_EQ(Tree(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StoredFormTest,
    ::testing::Values(
        StoredFormCase{"name_field",
                       [] {
                         TarArchiveBuilder tar;
                         tar.Add(File(kCafe, 4), "data");
                         return WithLinks(tar);
                       }},
        StoredFormCase{"prefix_and_name",
                       [] {
                         TarArchiveBuilder tar;
                         tar.Add(File("caf\xC3\xA9.txt", 4).Prefix(kDir), "data");
                         return WithLinks(tar);
                       }},
        StoredFormCase{
            "gnu_long_name",
            [] {
              const std::string long_name = kCafe + '\0';
              TarArchiveBuilder tar;
              tar.Add(TarHeaderBuilder().Name("././@LongLink").Type('L').Size(long_name.size()),
                      long_name)
                  .Add(File("short", 4), "data");
              return WithLinks(tar);
            }},
        StoredFormCase{"pax_path",
                       [] {
                         const std::string records = PaxRecord("path", kCafe);
                         TarArchiveBuilder tar;
                         tar.Add(PaxHeader(records), records).Add(File("short", 4), "data");
                         return WithLinks(tar);
                       }},
        StoredFormCase{"pax_path_marked_utf8",
                       [] {
                         const std::string records =
                             PaxRecord("hdrcharset", "ISO-IR 10646 2000 UTF-8") +
                             PaxRecord("path", kCafe);
                         TarArchiveBuilder tar;
                         tar.Add(PaxHeader(records), records).Add(File("short", 4), "data");
                         return WithLinks(tar);
                       }}),
    testing::CaseName{});

// --- What each name becomes ----------------------------------------------------------------

struct NameCase {
  const char* what;
  std::string stored;
  std::string on_windows;  // the listed bytes there; on Linux the stored ones
};

void PrintTo(const NameCase& row, std::ostream* out) {
  *out << row.what;
}

class NameTableTest : public ArchiveNamesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTableTest, ListsAndWritesTheNameInsideTheDestination) {
  const NameCase& row = GetParam();
  const std::string listed = kWindows ? row.on_windows : row.stored;
  TarArchiveBuilder tar;
  tar.Add(File(row.stored, 4), "data").End();
  const std::string path = Write(Compress(tar));
  EXPECT_EQ(ListNames(path), std::vector<std::string>{listed});
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{});
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{DiskName(listed), "data"}}));
  EXPECT_EQ(Outside(), std::vector<std::string>{});

  // The same name as a plain .gz file's stored name.
  testing::GzipMember member;
  member.has_name = true;
  member.name = row.stored;
  member.payload = {'g', 'z'};
  EmptyDestination();
  const std::string gz = Write(member.Build(), "archive.gz");
  EXPECT_EQ(ListNames(gz), std::vector<std::string>{listed});
  EXPECT_EQ(ExtractFile(gz), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{});
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{DiskName(listed), "gz"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTableTest,
    ::testing::Values(
        NameCase{"latin_letters",
                 "caf\xC3\xA9-\xC3\xBC"
                 "ber.txt",
                 "caf\xE9-\xFC"
                 "ber.txt"},
        NameCase{"greek", "\xCE\xB1\xCE\xB2\xCE\xB3.txt", "___.txt"},
        NameCase{"cjk", "\xE4\xB8\xAD\xE6\x96\x87.txt", "__.txt"},
        NameCase{"emoji_beyond_u_ffff", "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89.txt", "__.txt"},
        NameCase{"mixed",
                 "\xC3\xA9\xCE\xB1"
                 "e\xF0\x9F\x98\x80.txt",
                 "\xE9_e_.txt"},
        // Bytes of an older archive written in code page 1252 stay; on Windows they are
        // the name they were meant to be.
        NameCase{"code_page_bytes", "caf\xE9.txt", "caf\xE9.txt"},
        NameCase{"overlong_form_of_a_dot", "\xC0\xAE\xC0\xAE", "\xC0\xAE\xC0\xAE"},
        // Fullwidth full stops and solidus are no '.' and no '/': the file stays inside.
        NameCase{"fullwidth_dot_dot_solidus", "\xEF\xBC\x8E\xEF\xBC\x8E\xEF\xBC\x8Fx", "___x"},
        NameCase{"fullwidth_reverse_solidus", "..\xEF\xBC\xBCx", ".._x"}),
    testing::CaseName{});

// --- Names that become one ------------------------------------------------------------------

// Two names that the code page makes equal are one output, as a name stored twice is: the
// host is asked about it each time, and the later entry replaces the earlier one.
TEST_F(ArchiveNamesTest, TwoNamesThatBecomeEqualAreAskedAboutLikeARepeatedName) {
  TarArchiveBuilder greek;
  greek.Add(File("\xCE\xB1\xCE\xB2.txt", 5), "first")
      .Add(File("\xCE\xB3\xCE\xB4.txt", 6), "second")
      .End();
  EXPECT_EQ(ExtractFile(Write(Compress(greek))), 1);
  const std::vector<std::string> asked = fake_.CallsNamed({"ShowItemName", "AskOverwrite"});
  const std::map<std::string, std::string> tree = Tree();

  if (kWindows) {
    EmptyDestination();
    TarArchiveBuilder repeated;
    repeated.Add(File("__.txt", 5), "first").Add(File("__.txt", 6), "second").End();
    EXPECT_EQ(ExtractFile(Write(Compress(repeated), "repeated.tar.gz")), 1);
    EXPECT_EQ(asked, fake_.CallsNamed({"ShowItemName", "AskOverwrite"}));
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"__.txt", "second"}}));
  } else {
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"\xCE\xB1\xCE\xB2.txt", "first"},
                                                        {"\xCE\xB3\xCE\xB4.txt", "second"}}));
  }
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{});
}

// --- Bytes marked as bytes -------------------------------------------------------------------

TEST_F(ArchiveNamesTest, PaxNamesMarkedBinaryStayAsStored) {
  const std::string own = PaxRecord("hdrcharset", "BINARY") + PaxRecord("path", kCafe);
  const std::string link = PaxRecord("hdrcharset", "BINARY") + PaxRecord("linkpath", kCafe);
  // A global mark holds for later entries until an entry's own record says UTF-8.
  const std::string global = PaxRecord("hdrcharset", "BINARY");
  const std::string utf8 =
      PaxRecord("hdrcharset", "ISO-IR 10646 2000 UTF-8") + PaxRecord("path", "\xC3\xA9.txt");
  TarArchiveBuilder tar;
  tar.Add(PaxHeader(own), own)
      .Add(File("short", 4), "data")
      .Add(PaxHeader(link), link)
      .Add(TarHeaderBuilder().Name("link").Type('1').LinkName("x"))
      // The mark covers the pax records alone: the name field is converted.
      .Add(PaxHeader(global).Type('g'), global)
      .Add(File("caf\xC3\xA9-field.txt", 5), "field")
      .Add(PaxHeader(utf8), utf8)
      .Add(File("short", 4), "utf8")
      .End();
  const std::string path = Write(Compress(tar));
  EXPECT_EQ(ListNames(path),
            (std::vector<std::string>{Slashed(kCafe), "link", ListedName("caf\xC3\xA9-field.txt"),
                                      ListedName("\xC3\xA9.txt")}));
  EXPECT_EQ(ExtractFile(path), 1);
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{});
  const std::string dir = DiskName(kDir);
  const std::map<std::string, std::string> expected = {
      {"tree/", ""},
      {dir + "/", ""},
      {DiskName(kCafe), "data"},
      {"link", "data"},
      {"caf\xC3\xA9-field.txt", "field"},
      {"\xC3\xA9.txt", "utf8"},
  };
  EXPECT_EQ(Tree(), expected);
}

}  // namespace
}  // namespace gzfmt
