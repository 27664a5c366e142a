#include "tar/tar_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/codes.h"
#include "host/host.h"
#include "host/records.h"
#include "platform/platform.h"
#include "tar/tar_header.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_tar_stream.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_builder.h"
#include "tests/support/tar_reader_harness.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::tar {
namespace {

using host::ListItemRef;
using testing::FakeHost;
using testing::FileTimeOf;
using testing::Listed;
using testing::LongNameHeader;
using testing::MemoryTarStream;
using testing::TarArchiveBuilder;
using testing::TarHeaderBuilder;
using testing::TarReaderTest;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// --- ParseOctal ---------------------------------------------------------------------------

struct OctalCase {
  const char* what;
  std::string text;
  uint64_t value;
};

class ParseOctalTest : public ::testing::TestWithParam<OctalCase> {};

TEST_P(ParseOctalTest, ReadsTheField) {
  EXPECT_EQ(ParseOctal(Bytes(GetParam().text)), GetParam().value) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ParseOctalTest,
    ::testing::Values(
        OctalCase{"zero padded with a zero byte", std::string("0000644\0", 8), 0644},
        OctalCase{"leading spaces, ended by a space", "   644 ", 0644},
        OctalCase{"leading tabs and spaces", "\t \t17", 017},
        OctalCase{"a digit 8 ends the number", "1238", 0123},
        OctalCase{"no digits", std::string("\0\0\0\0", 4), 0},
        OctalCase{"base-256 form", std::string("\x80\0\0\0\0\0\0\0\0\0\x10\0", 12), 0},
        OctalCase{"runs past a full field into the next one", "777777770123 ", 0777777770123},
        OctalCase{"overflow wraps", "3" + std::string(21, '7'), ~uint64_t{0}},
        OctalCase{"63 blanks leave room for one digit", std::string(63, ' ') + "75", 7},
        OctalCase{"64 blanks leave none", std::string(64, ' ') + "7", 0}));

TEST(ParseOctal, StopsAtTheEndOfTheText) {
  const std::string digits = "1777";
  EXPECT_EQ(ParseOctal(Bytes(digits).first(2)), 017u);
}

// --- CheckTarHeader -----------------------------------------------------------------------

TEST(CheckTarHeader, AcceptsAWellMadeHeaderInBothModes) {
  const std::vector<uint8_t> block = TarHeaderBuilder().Name("file.txt").Size(10).Build();
  EXPECT_TRUE(CheckTarHeader(block, false));
  EXPECT_TRUE(CheckTarHeader(block, true));
}

TEST(CheckTarHeader, RefusesFewerThan512Bytes) {
  const std::vector<uint8_t> block = TarHeaderBuilder().Name("file.txt").Build();
  EXPECT_FALSE(CheckTarHeader(std::span(block).first(511), false));
  EXPECT_FALSE(CheckTarHeader({}, false));
}

// Old HP-UX, SunOS and v7 tars summed the bytes as signed; GNU tar and Python accept
// that sum too. It differs from the right one by 256 for each byte of 128 and above.
TEST(CheckTarHeader, AcceptsASumOverUnsignedOrOverSignedBytesAndNothingBetween) {
  TarHeaderBuilder header;
  header.Name("caf\xC3\xA9-\xFF");
  const std::vector<uint8_t> right = header.Build();
  const std::vector<uint8_t> signed_sum =
      header.WithChecksum(TarHeaderBuilder::Checksum::kSigned).Build();
  ASSERT_NE(ParseOctal(std::span(right).subspan(148)),
            ParseOctal(std::span(signed_sum).subspan(148)));
  for (const bool strict : {false, true}) {
    EXPECT_TRUE(CheckTarHeader(right, strict)) << strict;
    EXPECT_TRUE(CheckTarHeader(signed_sum, strict)) << strict;
  }
  // A sum that is neither: the signed one, 256 too high (one high byte fewer).
  std::vector<uint8_t> between = signed_sum;
  char field[9];
  std::snprintf(
      field, sizeof(field), "%06llo",
      static_cast<unsigned long long>(ParseOctal(std::span(signed_sum).subspan(148)) + 256));
  std::memcpy(between.data() + 148, field, 7);
  EXPECT_FALSE(CheckTarHeader(between, false));
  // A block of high bytes sums below zero signed: no field matches that.
  std::vector<uint8_t> high(512, 0xFF);
  std::memcpy(high.data() + 148, "0000000", 8);
  EXPECT_FALSE(CheckTarHeader(high, false));
}

TEST(CheckTarHeader, CountsTheChecksumFieldAsSpaces) {
  // The same header with a different checksum field layout must still sum the same.
  std::vector<uint8_t> block = TarHeaderBuilder().Name("a").Build();
  const uint64_t sum = ParseOctal(std::span(block).subspan(148));
  char field[9];
  std::snprintf(field, sizeof(field), "%07llo", static_cast<unsigned long long>(sum));
  std::memcpy(block.data() + 148, field, 8);  // seven digits and a zero, no space
  EXPECT_TRUE(CheckTarHeader(block, false));
  block[148 + 6] = static_cast<uint8_t>(block[148 + 6] == '7' ? '6' : block[148 + 6] + 1);
  EXPECT_FALSE(CheckTarHeader(block, false));
}

TEST(CheckTarHeader, StrictModeAlsoWantsAPrintableNameAndOctalNumbers) {
  struct Case {
    const char* what;
    TarHeaderBuilder header;
  };
  const Case cases[] = {
      {"control character in the name", TarHeaderBuilder().Name("bad\x01name")},
      {"letter in the uid field", TarHeaderBuilder().Name("a").Raw(108, "00001x0")},
      {"digit 8 in the size field", TarHeaderBuilder().Name("a").Raw(124, "00000000008")},
      // The marker over the octal digits: a base-256 number too large for 64 bits.
      {"base-256 size past 64 bits", TarHeaderBuilder().Name("a").Raw(124, "\x80")},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> block = c.header.Build();
    EXPECT_TRUE(CheckTarHeader(block, false)) << c.what;
    EXPECT_FALSE(CheckTarHeader(block, true)) << c.what;
  }
  // A control character after the name's zero byte is not part of the name.
  EXPECT_TRUE(CheckTarHeader(TarHeaderBuilder().Raw(0, std::string("ok\0\x01", 4)).Build(), true));
}

// GNU tar writes a size of 8 GiB or more, and a time before 1970, in base-256. The entry
// reader takes both, so the strict check of TarOpen must not refuse such a header; a
// negative size, which the reader refuses, stays refused.
TEST(CheckTarHeader, StrictModeTakesBase256NumbersWhereTheReaderDoes) {
  const std::string eight_gib("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12);
  const std::string minus_one(12, '\xFF');
  struct Case {
    const char* what;
    TarHeaderBuilder header;
    bool strict;
  };
  const Case cases[] = {
      {"base-256 size of 8 GiB", TarHeaderBuilder().Name("a").Raw(124, eight_gib), true},
      {"base-256 time before 1970", TarHeaderBuilder().Name("a").Raw(136, minus_one), true},
      {"base-256 size and time",
       TarHeaderBuilder().Name("a").Raw(124, eight_gib).Raw(136, minus_one), true},
      {"negative base-256 size", TarHeaderBuilder().Name("a").Raw(124, minus_one), false},
      {"base-256 marker in the uid field", TarHeaderBuilder().Name("a").Raw(108, "\x80"), false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> block = c.header.Build();
    EXPECT_TRUE(CheckTarHeader(block, false)) << c.what;
    EXPECT_EQ(CheckTarHeader(block, true), c.strict) << c.what;
  }
}

// --- ReadTarEntry -------------------------------------------------------------------------

TEST_F(TarReaderTest, ListsNothingWhenTheFirstBlockIsAllZeros) {
  Load(std::vector<uint8_t>(10240, 0));
  EXPECT_EQ(Next().result, tar::EntryResult::kEnd);
}

TEST_F(TarReaderTest, ReadsNothingBeforeAWalkHasBegun) {
  stream_ = MemoryTarStream(TarArchiveBuilder().Add(TarHeaderBuilder().Name("a")).End().Bytes());
  EXPECT_EQ(reader_.ReadTarEntry(Item()), tar::EntryResult::kEnd);
  EXPECT_EQ(stream_.reads, 0);
}

TEST_F(TarReaderTest, FindsEachHeaderBehindDataOfEveryLengthAroundABlock) {
  TarArchiveBuilder archive;
  const size_t lengths[] = {0, 1, 511, 512, 513, 1024, 5000};
  for (size_t length : lengths) {
    archive.Add(TarHeaderBuilder().Name("f" + std::to_string(length)).Size(length),
                std::string(length, 'x'));
  }
  Load(archive.End().Bytes());

  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), std::size(lengths));
  uint64_t header = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, "f" + std::to_string(lengths[i]));
    EXPECT_EQ(entries[i].size, lengths[i]);
    EXPECT_EQ(entries[i].attributes, 0u);
    EXPECT_EQ(entries[i].packed_size, uint64_t{1} << 63);
    header += 512 + (lengths[i] + 511) / 512 * 512;
    EXPECT_EQ(entries[i].next_header, header) << entries[i].name;
  }
}

struct NameCase {
  const char* what;
  TarHeaderBuilder header;
  std::string name;
  bool directory;
};

TEST_F(TarReaderTest, BuildsNamesAndDirectoryFlagsFromTheHeader) {
  const std::string name100(100, 'n');
  const std::string prefix155(155, 'p');
  const NameCase cases[] = {
      {"plain name", TarHeaderBuilder().Name("file.txt"), "file.txt", false},
      {"100-byte name without a zero byte", TarHeaderBuilder().Name(name100), name100, false},
      {"155-byte prefix and 100-byte name", TarHeaderBuilder().Prefix(prefix155).Name(name100),
       testing::RecordName(prefix155 + "/" + name100), false},
      {"prefix ignored behind the old GNU magic",
       TarHeaderBuilder().Magic(std::string("ustar  \0", 8)).Prefix("pre").Name("name"), "name",
       false},
      {"prefix ending in '/'", TarHeaderBuilder().Prefix("top/dir/").Name("f"),
       testing::RecordName("top/dir/f"), false},
      // On Linux the '\' is part of the prefix's last name, so a '/' joins them.
      {"prefix ending in '\\'", TarHeaderBuilder().Prefix("top\\").Name("f"),
       testing::kWindowsNames ? "top\\f" : "top\\/f", false},
      // Joined with '\' on Windows, which keeps it; on Linux the '/' that joins them ends
      // the name, and marks a directory as GNU tar reads it.
      {"prefix with an empty name field", TarHeaderBuilder().Prefix("pre"),
       testing::kWindowsNames ? "pre\\" : "pre", !testing::kWindowsNames},
      {"inner separators", TarHeaderBuilder().Name("a/b/c"), testing::RecordName("a/b/c"), false},
      {"trailing '/' with type '0'", TarHeaderBuilder().Name("dir/sub/"),
       testing::RecordName("dir/sub"), true},
      {"two trailing '/'", TarHeaderBuilder().Name("a//"), testing::RecordName("a/"), true},
      {"backslashes kept", TarHeaderBuilder().Name("a\\b"), "a\\b", false},
      {"backslashes kept beside slashes", TarHeaderBuilder().Name("a\\b/c\\d/"),
       testing::RecordName("a\\b/c\\d"), true},
      {"directory mode bit with type '0'", TarHeaderBuilder().Name("d").Mode(040755), "d", true},
      {"type '5' with mode 0755", TarHeaderBuilder().Name("d").Type('5').Mode(0755), "d", true},
      {"mode 0755 with type '0'", TarHeaderBuilder().Name("x").Mode(0755), "x", false},
  };
  for (const NameCase& c : cases) {
    Load(TarArchiveBuilder().Add(c.header).End().Bytes());
    const Listed listed = Next();
    ASSERT_EQ(listed.result, tar::EntryResult::kEntry) << c.what;
    EXPECT_EQ(listed.name, c.name) << c.what;
    EXPECT_EQ(listed.attributes, c.directory ? 0x10u : 0u) << c.what;
  }
}

// Only a block of zeros ends the archive. A header that holds anything else but gives
// its entry no name is damage, and is reported as such rather than taken for the end,
// which would hide every entry behind it.
TEST_F(TarReaderTest, EndsOnlyAtABlockOfZerosAndTakesAHeaderWithoutANameAsBad) {
  std::vector<uint8_t> only_a_checksum(512, 0);
  std::memcpy(only_a_checksum.data() + 148, "000400\0 ", 8);  // 256: the field as spaces
  const std::string no_name(1, '\0');
  const std::string path_record = testing::PaxRecord("path", "named");
  struct Case {
    const char* what;
    TarArchiveBuilder middle;
    std::vector<std::string> names;
    tar::EntryResult end;
  };
  const Case cases[] = {
      {"a block of zeros: only one end block is looked for",
       TarArchiveBuilder().AddRaw(std::vector<uint8_t>(512, 0)),
       {"a"},
       tar::EntryResult::kEnd},
      {"an empty name with the ustar magic",
       TarArchiveBuilder().Add(TarHeaderBuilder()),
       {"a"},
       tar::EntryResult::kBadHeader},
      {"an empty name with data",
       TarArchiveBuilder().Add(TarHeaderBuilder().Size(3), "xyz"),
       {"a"},
       tar::EntryResult::kBadHeader},
      {"an empty name behind the old magic, a prefix field or not",
       TarArchiveBuilder().Add(TarHeaderBuilder().Magic(std::string("ustar  \0", 8)).Prefix("pre")),
       {"a"},
       tar::EntryResult::kBadHeader},
      {"a block that holds only its checksum",
       TarArchiveBuilder().AddRaw(only_a_checksum),
       {"a"},
       tar::EntryResult::kBadHeader},
      {"an empty GNU long name",
       TarArchiveBuilder().Add(LongNameHeader(1), no_name).Add(TarHeaderBuilder().Name("short")),
       {"a"},
       tar::EntryResult::kBadHeader},
      {"an empty name field behind a pax path",
       TarArchiveBuilder()
           .Add(TarHeaderBuilder().Name("PaxHeaders/x").Type('x').Size(path_record.size()),
                path_record)
           .Add(TarHeaderBuilder()),
       {"a", "named", "after"},
       tar::EntryResult::kEnd},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = TarArchiveBuilder().Add(TarHeaderBuilder().Name("a")).Bytes();
    bytes.insert(bytes.end(), c.middle.Bytes().begin(), c.middle.Bytes().end());
    const std::vector<uint8_t> after =
        TarArchiveBuilder().Add(TarHeaderBuilder().Name("after")).End().Bytes();
    bytes.insert(bytes.end(), after.begin(), after.end());
    tar::EntryResult end = tar::EntryResult::kEntry;
    EXPECT_EQ(Names(bytes, &end), c.names) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
  }
}

#if !defined(_WIN32)
// The names an outside tool lists for a tar, one per line (an empty line for an empty
// name). command holds %s for the archive's path.
std::vector<std::string> ToolListing(const char* command, const std::vector<uint8_t>& tar) {
  const testing::TempDir dir;
  const std::string archive = dir.File("walk.tar");
  const std::string listing = dir.File("names");
  testing::WriteFile(archive, tar);
  char line[1024];
  std::snprintf(line, sizeof(line), command, archive.c_str());
  // The exit status is not looked at: a tool may list every name and still complain.
  (void)std::system((std::string(line) + " > '" + listing + "' 2> /dev/null").c_str());
  const std::vector<uint8_t> bytes = testing::ReadFile(listing);
  std::vector<std::string> names;
  std::string name;
  for (const uint8_t byte : bytes) {
    if (byte == '\n') {
      names.push_back(name);
      name.clear();
    } else {
      name.push_back(static_cast<char>(byte));
    }
  }
  return names;
}
#endif

// GNU tar and tarfile end a walk at a block of zeros and read on past a header that gives
// its entry no name. The reader must end silently exactly where they end: where they read
// on past such a header, ending there without a word would hide the entries behind it, so
// the reader lists what comes before it and then reports damage. Up to there it finds the
// same headers they find, also behind a hard link whose size claims data. (Behind a
// symbolic link GNU tar passes over as much data as its size says, where bsdtar and
// tarfile pass over none; the reader goes with those two and is not compared there.)
TEST_F(TarReaderTest, WalksAsGnuTarAndTarfileDoAndReportsWhereTheyReadOnPastNoName) {
#if defined(_WIN32)
  GTEST_SKIP() << "GNU tar and Python are not there under Windows";
#else
  std::vector<uint8_t> only_a_checksum(512, 0);
  std::memcpy(only_a_checksum.data() + 148, "000400\0 ", 8);
  struct Case {
    const char* what;
    TarArchiveBuilder middle;
  };
  const Case cases[] = {
      {"a block of zeros", TarArchiveBuilder().AddRaw(std::vector<uint8_t>(512, 0))},
      {"an empty name", TarArchiveBuilder().Add(TarHeaderBuilder().Size(3), "xyz")},
      {"an empty name behind the old magic",
       TarArchiveBuilder().Add(TarHeaderBuilder().Magic(std::string("ustar  \0", 8)))},
      {"a block that holds only its checksum", TarArchiveBuilder().AddRaw(only_a_checksum)},
      {"a link without a target whose size claims data",
       TarArchiveBuilder().Add(TarHeaderBuilder().Name("link").Type('1').Size(1500))},
  };
  struct Tool {
    const char* probe;
    const char* command;
  };
  const Tool tools[] = {
      {"tar --version > /dev/null 2>&1", "tar -tf '%s'"},
      {"python3 -c 'import tarfile' > /dev/null 2>&1",
       "python3 -c \"import sys, tarfile; [print(m.name) for m in tarfile.open(sys.argv[1])]\" "
       "'%s'"},
  };
  int compared = 0;
  for (const Tool& tool : tools) {
    if (std::system(tool.probe) != 0)
      continue;
    ++compared;
    for (const Case& c : cases) {
      TarArchiveBuilder archive;
      archive.Add(TarHeaderBuilder().Name("first").Size(2), "ab").AddRaw(c.middle.Bytes());
      archive.Add(TarHeaderBuilder().Name("after")).End();
      tar::EntryResult end = tar::EntryResult::kEntry;
      const std::vector<std::string> names = Names(archive.Bytes(), &end);
      const std::vector<std::string> listed = ToolListing(tool.command, archive.Bytes());
      ASSERT_FALSE(listed.empty()) << c.what << ", " << tool.command;
      // What the tool lists up to the first entry without a name is what the reader lists.
      const auto unnamed = std::find(listed.begin(), listed.end(), std::string());
      EXPECT_EQ(names, std::vector<std::string>(listed.begin(), unnamed))
          << c.what << ", " << tool.command;
      EXPECT_EQ(end,
                unnamed == listed.end() ? tar::EntryResult::kEnd : tar::EntryResult::kBadHeader)
          << c.what << ", " << tool.command;
    }
  }
  if (compared == 0)
    GTEST_SKIP() << "neither GNU tar nor Python's tarfile is there";
#endif
}

TEST_F(TarReaderTest, EndsSilentlyWhenTheStreamEndsBeforeAHeader) {
  tar::EntryResult end = tar::EntryResult::kEntry;
  // No end blocks at all: the stream ends right at the next header position.
  EXPECT_EQ(
      Names(TarArchiveBuilder().Add(TarHeaderBuilder().Name("a").Size(3), "abc").Bytes(), &end),
      std::vector<std::string>{"a"});
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  // The stream ends inside the entry's data.
  std::vector<uint8_t> cut = TarHeaderBuilder().Name("big").Size(4096).Build();
  cut.resize(1000, 'x');
  EXPECT_EQ(Names(cut, &end), std::vector<std::string>{"big"});
  EXPECT_EQ(end, tar::EntryResult::kEnd);
}

TEST_F(TarReaderTest, TakesAHeaderCutShortByTheStreamAsBad) {
  std::vector<uint8_t> bytes = TarArchiveBuilder().Add(TarHeaderBuilder().Name("a")).Bytes();
  const std::vector<uint8_t> second = TarHeaderBuilder().Name("b").Build();
  bytes.insert(bytes.end(), second.begin(), second.begin() + 511);
  tar::EntryResult end = tar::EntryResult::kEntry;
  EXPECT_EQ(Names(bytes, &end), std::vector<std::string>{"a"});
  EXPECT_EQ(end, tar::EntryResult::kBadHeader);
}

// A stream that ends inside the block where a header would be: what arrived is read as
// the start of a block whose missing bytes are zero. The end test comes first, so a short
// block of zeros (the stream ended inside the end blocks) ends the walk; every other
// short block is a header cut short, a bad header whatever its name and checksum.
TEST_F(TarReaderTest, EndsAtAShortFinalBlockOfZerosAndRefusesOtherShortBlocks) {
  const std::vector<uint8_t> end_block(512, 0);
  const std::vector<uint8_t> prefix_only = TarHeaderBuilder().Prefix("pre").Build();
  const std::vector<uint8_t> old_magic_prefix =
      TarHeaderBuilder().Magic(std::string("ustar  \0", 8)).Prefix("pre").Build();
  const std::vector<uint8_t> named = TarHeaderBuilder().Name("b").Build();
  struct Case {
    const char* what;
    const std::vector<uint8_t>& block;
    size_t delivered;
    tar::EntryResult end;
  };
  const Case cases[] = {
      {"one zero byte", end_block, 1, tar::EntryResult::kEnd},
      {"100 zero bytes", end_block, 100, tar::EntryResult::kEnd},
      {"511 zero bytes", end_block, 511, tar::EntryResult::kEnd},
      {"zero name, the ustar magic arrived but not the prefix", prefix_only, 300,
       tar::EntryResult::kBadHeader},
      {"zero name and a prefix behind the old magic", old_magic_prefix, 400,
       tar::EntryResult::kBadHeader},
      {"zero name, only the mode arrived", prefix_only, 101, tar::EntryResult::kBadHeader},
      {"zero name, the ustar magic and the prefix arrived", prefix_only, 400,
       tar::EntryResult::kBadHeader},
      {"a named header cut to one byte", named, 1, tar::EntryResult::kBadHeader},
      {"a named header cut to 511 bytes", named, 511, tar::EntryResult::kBadHeader},
  };
  for (const Case& c : cases) {
    for (const bool first : {true, false}) {
      std::vector<uint8_t> bytes;
      if (!first)
        bytes = TarArchiveBuilder().Add(TarHeaderBuilder().Name("a").Size(5), "12345").Bytes();
      bytes.insert(bytes.end(), c.block.begin(),
                   c.block.begin() + static_cast<std::ptrdiff_t>(c.delivered));
      tar::EntryResult end = tar::EntryResult::kEntry;
      EXPECT_EQ(Names(bytes, &end),
                first ? std::vector<std::string>{} : std::vector<std::string>{"a"})
          << c.what;
      EXPECT_EQ(end, c.end) << c.what << (first ? ", as the first block" : ", behind an entry");
    }
  }
}

TEST_F(TarReaderTest, ReadsAHeaderWhoseChecksumWasMadeOverSignedBytes) {
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(TarHeaderBuilder().Name("ok"))
          .Add(TarHeaderBuilder()
                   .Name("\xE4\xF6\xFC")
                   .Size(3)
                   .WithChecksum(TarHeaderBuilder::Checksum::kSigned),
               "abc")
          .Add(TarHeaderBuilder().Name("after"))
          .End()
          .Bytes();
  tar::EntryResult end = tar::EntryResult::kEntry;
  EXPECT_EQ(Names(bytes, &end), (std::vector<std::string>{"ok", "\xE4\xF6\xFC", "after"}));
  EXPECT_EQ(end, tar::EntryResult::kEnd);
}

TEST_F(TarReaderTest, RefusesASizeThatCarriesTheNextHeaderPastTheEndOfPositions) {
  // 2^64 - 512: the next header would land on this very header.
  const std::vector<uint8_t> bytes = TarArchiveBuilder()
                                         .Add(TarHeaderBuilder().Name("a"))
                                         .Add(TarHeaderBuilder().Name("huge").Raw(
                                             124, std::string("1777777777777777777000\0", 23)))
                                         .End()
                                         .Bytes();
  tar::EntryResult end = tar::EntryResult::kEntry;
  EXPECT_EQ(Names(bytes, &end), std::vector<std::string>{"a"});
  EXPECT_EQ(end, tar::EntryResult::kBadHeader);
}

struct HugeSizeCase {
  const char* what;
  const char* size_digits;  // 22 octal digits, from the size field on into the mtime field
  bool listed;              // whether the entry is listed (then the stream ends)
};

class HugeSizeTest : public TarReaderTest, public ::testing::WithParamInterface<HugeSizeCase> {};

// Positions are signed 64-bit numbers on the stream's side: a size that carries the next
// header past them is refused, even where the sum wraps to just behind the header.
TEST_P(HugeSizeTest, IsRefusedWhenTheNextHeaderWouldPassTheLargestPosition) {
  const std::string digits = GetParam().size_digits;
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(TarHeaderBuilder().Name("a"))
          .Add(TarHeaderBuilder().Name("huge").Raw(124, digits + std::string("\0", 1)))
          .End()
          .Bytes();
  Load(bytes);
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  ASSERT_EQ(entries.size(), GetParam().listed ? 2u : 1u);
  EXPECT_EQ(entries[0].name, "a");
  EXPECT_EQ(end, GetParam().listed ? tar::EntryResult::kEnd : tar::EntryResult::kBadHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HugeSizeTest,
    ::testing::Values(
        HugeSizeCase{"wraps_to_right_behind_the_header", "1777777777777777777777", false},
        HugeSizeCase{"two_to_the_63", "1000000000000000000000", false},
        HugeSizeCase{"just_past_the_largest_position", "0777777777777777776000", false},
        HugeSizeCase{"two_to_the_62_is_listed", "0400000000000000000000", true}),
    testing::CaseName{});

TEST_F(TarReaderTest, ReadsNumericFieldsWrittenWithLeadingSpacesOrInBase256) {
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(TarHeaderBuilder().Name("spaced").Raw(124, "        12 ").Raw(100, "   755 "),
               std::string(10, 'x'))
          .Add(TarHeaderBuilder().Name("binary").Raw(
                   124, std::string("\x80\0\0\0\0\0\0\0\0\x01\0\0", 12)),
               std::string(65536, 'b'))
          .Add(TarHeaderBuilder().Name("after"))
          .End()
          .Bytes();
  Load(bytes);
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].size, 10u);
  EXPECT_EQ(entries[1].name, "binary");
  EXPECT_EQ(entries[1].size, 65536u);
  EXPECT_EQ(entries[1].next_header, entries[0].next_header + 512 + 65536);
  EXPECT_EQ(entries[2].name, "after");
}

TEST_F(TarReaderTest, GivesLinksNoDataAndKeepsTheirTarget) {
  const std::string target100(100, 't');
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(TarHeaderBuilder().Name("hard").Type('1').LinkName("dir/target").Size(1000))
          .Add(TarHeaderBuilder().Name("soft").Type('2').LinkName(target100))
          .Add(TarHeaderBuilder().Name("plain").Type('0').LinkName("ignored").Size(4), "data")
          .Add(TarHeaderBuilder().Name("no-target").Type('1').Size(700))
          .Add(TarHeaderBuilder().Name("after"))
          .End()
          .Bytes();
  Load(bytes);
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].size, 0u);  // listed empty, whatever the size field says
  EXPECT_EQ(entries[0].data_length, 0u);
  EXPECT_EQ(entries[0].next_header, 512u);
  EXPECT_EQ(entries[0].link_target, "dir/target");  // separators as stored
  EXPECT_EQ(entries[0].type_flag, '1');
  EXPECT_EQ(entries[1].link_target, target100);
  EXPECT_EQ(entries[1].type_flag, '2');
  EXPECT_EQ(entries[2].link_target, "");
  EXPECT_EQ(entries[2].type_flag, '0');
  EXPECT_EQ(entries[2].data_length, 4u);
  // A link without a target stores no data either: what follows its header is the next
  // header, as GNU tar reads it.
  EXPECT_EQ(entries[3].size, 0u);
  EXPECT_EQ(entries[3].link_target, "");
  EXPECT_EQ(entries[3].data_length, 0u);
  EXPECT_EQ(entries[4].name, "after");
}

// A hard link in a pax archive may carry data (pax allows it; bsdtar writes and reads
// it so). With a pax header in front of it the link's size is passed over; it is still
// listed empty and has nothing to extract.
TEST_F(TarReaderTest, PassesOverTheDataOfAHardLinkThatAPaxHeaderDescribes) {
  const std::string records = testing::PaxRecord("comment", "pax");
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(TarHeaderBuilder().Name("PaxHeaders/h").Type('x').Size(records.size()), records)
          .Add(TarHeaderBuilder().Name("hard").Type('1').LinkName("target").Size(600),
               std::string(600, 'Z'))
          .Add(TarHeaderBuilder().Name("after").Size(2), "xy")
          .End()
          .Bytes();
  Load(bytes);
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "hard");
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_EQ(entries[0].data_length, 0u);
  EXPECT_EQ(entries[0].link_target, "target");
  EXPECT_EQ(entries[0].next_header, 1024u + 512u + 1024u);
  EXPECT_EQ(entries[1].name, "after");
  EXPECT_EQ(entries[1].size, 2u);
}

// --- Old GNU sparse headers, volume labels ------------------------------------------------

// An old GNU sparse header ('S', the old GNU magic) keeps four segments of the map
// itself; with more, extension blocks of 21 segments each follow it, every one with a
// flag at byte 504 saying whether another follows. They belong to the header: the
// stored data starts behind them, and the next header behind that.
TarHeaderBuilder SparseHeader(uint64_t stored, const std::string& real_size_octal, bool extended) {
  return TarHeaderBuilder()
      .Name("sparse")
      .Magic(std::string("ustar  \0", 8))
      .Type('S')
      .Size(stored)
      // Four segments of 250 bytes: the first 1000 bytes of the file.
      .Raw(386, std::string_view("00000000000\0"
                                 "00000000372\0"
                                 "00000000372\0"
                                 "00000000372\0"
                                 "00000000764\0"
                                 "00000000372\0"
                                 "00000001356\0"
                                 "00000000372\0",
                                 96))
      .Raw(482, extended ? "\x01" : std::string(1, '\0'))
      .Raw(483, real_size_octal);
}

// The index-th extension block: one segment, 1 byte at 2048 + 16 * index.
std::vector<uint8_t> ExtensionBlock(bool another_follows, uint64_t index = 0) {
  std::vector<uint8_t> block(512, 0);
  char pair[32];
  std::snprintf(pair, sizeof(pair), "%011llo%c%011o",
                static_cast<unsigned long long>(2048 + 16 * index), '\0', 1u);
  std::memcpy(block.data(), pair, 24);
  block[504] = another_follows ? 1 : 0;
  return block;
}

TEST_F(TarReaderTest, ReadsTheExtensionBlocksOfAnOldGnuSparseHeaderAsPartOfIt) {
  for (const uint64_t extensions : {0u, 1u, 3u}) {
    TarArchiveBuilder archive;
    archive.Add(TarHeaderBuilder().Name("before").Size(1), "b");
    archive.AddRaw(SparseHeader(1000 + extensions, "00004000000", extensions > 0).Build());
    for (uint64_t i = 0; i < extensions; ++i)
      archive.AddRaw(ExtensionBlock(i + 1 < extensions, i));
    std::vector<uint8_t> data(1024, 'd');
    std::fill(data.begin() + 1000 + static_cast<ptrdiff_t>(extensions), data.end(), uint8_t{0});
    archive.AddRaw(data);
    archive.Add(TarHeaderBuilder().Name("after").Size(6), "after!");
    Load(archive.End().Bytes());

    EXPECT_EQ(Next().name, "before") << extensions;
    const Listed sparse = Next();
    ASSERT_EQ(sparse.result, tar::EntryResult::kEntry) << extensions;
    EXPECT_EQ(sparse.name, "sparse");
    EXPECT_EQ(sparse.type_flag, 'S');
    EXPECT_EQ(sparse.size, uint64_t{1} << 20) << "the real size, from the header";
    EXPECT_EQ(sparse.data_length, 1000u + extensions);
    const uint64_t data_start = 1024 + 512 + extensions * 512;
    // The extraction copies the stored data from where the reader leaves the stream.
    EXPECT_EQ(stream_.Position(), data_start) << extensions;
    EXPECT_EQ(sparse.next_header, data_start + 1024) << extensions;
    const Listed after = Next();
    EXPECT_EQ(after.name, "after") << extensions;
    EXPECT_EQ(after.size, 6u);
    EXPECT_EQ(Next().result, tar::EntryResult::kEnd);
  }
}

TEST_F(TarReaderTest, ASparseEntryWhoseRealSizeIsNoSizeIsBadData) {
  // A negative base-256 real size says nothing, and without it the map cannot be placed.
  Load(TarArchiveBuilder()
           .AddRaw(SparseHeader(1000,
                                std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12),
                                false)
                       .Build())
           .AddRaw(std::vector<uint8_t>(1024, 'd'))
           .End()
           .Bytes());
  EXPECT_EQ(Next().result, tar::EntryResult::kBadHeader);
}

TEST_F(TarReaderTest, EndsWhereTheStreamEndsInsideSparseExtensionBlocks) {
  TarArchiveBuilder archive;
  archive.Add(TarHeaderBuilder().Name("before"));
  archive.AddRaw(SparseHeader(0, "00000002000", true).Build());
  archive.AddRaw(ExtensionBlock(true));
  std::vector<uint8_t> bytes = archive.Bytes();
  bytes.resize(bytes.size() + 100, 0);  // the second block, cut short
  tar::EntryResult end = tar::EntryResult::kEntry;
  EXPECT_EQ(Names(bytes, &end), std::vector<std::string>{"before"});
  EXPECT_EQ(end, tar::EntryResult::kEnd);
}

// A GNU volume label ('V', as tar -V writes it) names the archive: it is not an item.
// What stood in front of it described the label, and its data (there is seldom any) is
// passed over.
TEST_F(TarReaderTest, ListsNoVolumeLabel) {
  const std::string records = testing::PaxRecord("path", "label path");
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(TarHeaderBuilder().Name("the label").Type('V').Magic(std::string("ustar  \0", 8)))
          .Add(TarHeaderBuilder().Name("first").Size(1), "1")
          .Add(TarHeaderBuilder().Name("PaxHeaders/v").Type('x').Size(records.size()), records)
          .Add(LongNameHeader(10), "long label")
          .Add(TarHeaderBuilder().Name("with data").Type('V').Size(600), std::string(600, 'V'))
          .Add(TarHeaderBuilder().Name("second").Size(2), "22")
          .End()
          .Bytes();
  Load(bytes);
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "first");
  EXPECT_EQ(entries[0].size, 1u);
  EXPECT_EQ(entries[1].name, "second");
  EXPECT_EQ(entries[1].size, 2u);
  EXPECT_EQ(entries[1].type_flag, '0');
}

TEST_F(TarReaderTest, NamesTheNextEntryFromALongNameEntry) {
  std::string long_name;
  for (int i = 0; long_name.size() < 2000; ++i)
    long_name += "segment" + std::to_string(i) + "/";
  long_name.resize(2000);
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(LongNameHeader(long_name.size()), long_name)
          .Add(TarHeaderBuilder().Name("short-name").Size(700).Mtime(1600000000).Type('0'),
               std::string(700, 'd'))
          .Add(TarHeaderBuilder().Name("next"))
          .End()
          .Bytes();
  Load(bytes);
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 2u);
  std::string expected = long_name.substr(0, 1023);
  if (expected.back() == '/')
    expected.pop_back();
  expected = testing::RecordName(expected);
  EXPECT_EQ(entries[0].name, expected);
  EXPECT_EQ(entries[0].size, 700u);  // the described entry's own fields
  EXPECT_EQ(entries[0].time, FileTimeOf(1600000000));
  EXPECT_EQ(entries[0].type_flag, '0');
  EXPECT_EQ(entries[0].next_header, 512u + 2048u + 512u + 1024u);
  EXPECT_EQ(entries[1].name, "next");
}

TEST_F(TarReaderTest, LetsOnlyTheLongNameDecideAboutATrailingSlash) {
  struct Case {
    std::string long_name;
    std::string short_name;
    std::string listed;
    uint32_t attributes;
  };
  const Case cases[] = {
      {"long/dir/", "short", testing::RecordName("long/dir"), 0x10},
      {"long/file", "short/", testing::RecordName("long/file"), 0},
      {"long/dir/", "short/", testing::RecordName("long/dir"), 0x10},
  };
  for (const Case& c : cases) {
    Load(TarArchiveBuilder()
             .Add(LongNameHeader(c.long_name.size()), c.long_name)
             .Add(TarHeaderBuilder().Name(c.short_name))
             .End()
             .Bytes());
    const Listed listed = Next();
    ASSERT_EQ(listed.result, tar::EntryResult::kEntry) << c.long_name << " " << c.short_name;
    EXPECT_EQ(listed.name, c.listed) << c.long_name << " " << c.short_name;
    EXPECT_EQ(listed.attributes, c.attributes) << c.long_name << " " << c.short_name;
  }
}

// As GNU tar and bsdtar read them: of several long names (or long links) in front of one
// entry the last counts, a shorter one after a longer one included.
TEST_F(TarReaderTest, TakesTheLastOfSeveralLongNamesAndLongLinksInARow) {
  Load(TarArchiveBuilder()
           .Add(LongNameHeader(5), "first")
           .Add(LongNameHeader(1500), std::string(1500, 'n'))
           .Add(LongNameHeader(3).Type('K'), "one")
           .Add(LongNameHeader(6), "second")
           .Add(LongNameHeader(3).Type('K'), "two")
           .Add(TarHeaderBuilder().Name("short").Type('2').LinkName("short-target"))
           .Add(TarHeaderBuilder().Name("other"))
           .End()
           .Bytes());
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "second");
  EXPECT_EQ(entries[0].link_target, "two");
  EXPECT_EQ(entries[1].name, "other");
  EXPECT_EQ(entries[1].link_target, "");
}

// GNU tar stores a link target over 100 bytes in a "././@LongLink" entry of type 'K', a
// name in one of type 'L'; both may stand before one entry, in either order. Any type
// other than 'K' gives the name.
TEST_F(TarReaderTest, TakesTheLinkTargetFromTypeKAndTheNameFromEveryOtherType) {
  const std::string long_target = std::string(300, 't') + "/end";
  const std::string long_name = std::string(200, 'n') + "/link";
  const TarHeaderBuilder link = TarHeaderBuilder().Name("short").Type('2').LinkName("short-t");
  struct Case {
    const char* what;
    TarArchiveBuilder archive;
    std::string name;
    std::string target;
  };
  const Case cases[] = {
      {"K alone",
       TarArchiveBuilder().Add(LongNameHeader(long_target.size()).Type('K'), long_target).Add(link),
       "short", long_target},
      {"K then L",
       TarArchiveBuilder()
           .Add(LongNameHeader(long_target.size()).Type('K'), long_target)
           .Add(LongNameHeader(long_name.size()), long_name)
           .Add(link),
       testing::RecordName(std::string(200, 'n') + "/link"), long_target},
      {"L then K",
       TarArchiveBuilder()
           .Add(LongNameHeader(long_name.size()), long_name)
           .Add(LongNameHeader(long_target.size()).Type('K'), long_target)
           .Add(link),
       testing::RecordName(std::string(200, 'n') + "/link"), long_target},
      {"type '0' names", TarArchiveBuilder().Add(LongNameHeader(6).Type('0'), "name-0").Add(link),
       "name-0", "short-t"},
      {"two K: the last counts",
       TarArchiveBuilder()
           .Add(LongNameHeader(5).Type('K'), "first")
           .Add(LongNameHeader(6).Type('K'), "second")
           .Add(link),
       "short", "second"},
  };
  for (const Case& c : cases) {
    TarArchiveBuilder archive = c.archive;
    Load(archive.Add(TarHeaderBuilder().Name("after").Type('2').LinkName("plain")).End().Bytes());
    const Listed listed = Next();
    ASSERT_EQ(listed.result, tar::EntryResult::kEntry) << c.what;
    EXPECT_EQ(listed.name, c.name) << c.what;
    EXPECT_EQ(listed.link_target, c.target) << c.what;
    EXPECT_EQ(listed.type_flag, '2') << c.what;
    // Nothing carries over to the entry behind.
    const Listed after = Next();
    EXPECT_EQ(after.name, "after") << c.what;
    EXPECT_EQ(after.link_target, "plain") << c.what;
    EXPECT_EQ(Next().result, tar::EntryResult::kEnd) << c.what;
  }
}

// A long link target before an entry that is no link: the target is not kept.
TEST_F(TarReaderTest, GivesNoLinkTargetToAnEntryThatIsNoLink) {
  Load(TarArchiveBuilder()
           .Add(LongNameHeader(6).Type('K'), "target")
           .Add(TarHeaderBuilder().Name("file").Size(2), "ab")
           .End()
           .Bytes());
  const Listed listed = Next();
  ASSERT_EQ(listed.result, tar::EntryResult::kEntry);
  EXPECT_EQ(listed.name, "file");
  EXPECT_EQ(listed.link_target, "");
  EXPECT_EQ(listed.size, 2u);
}

TEST_F(TarReaderTest, EndsAtALongNameEntryThatNothingFollows) {
  tar::EntryResult end = tar::EntryResult::kEntry;
  EXPECT_TRUE(
      Names(TarArchiveBuilder().Add(LongNameHeader(4), "name").End().Bytes(), &end).empty());
  EXPECT_EQ(end, tar::EntryResult::kEnd);
}

TEST_F(TarReaderTest, BoundsAChainOfLongNames) {
  for (uint32_t chain : {kLongNameChainLimit, kLongNameChainLimit + 1}) {
    TarArchiveBuilder archive;
    for (uint32_t i = 0; i < chain; ++i)
      archive.Add(LongNameHeader(4), "name");
    archive.Add(TarHeaderBuilder().Name("short")).End();
    tar::EntryResult end = tar::EntryResult::kEntry;
    const std::vector<std::string> names = Names(archive.Bytes(), &end);
    if (chain == kLongNameChainLimit) {
      EXPECT_EQ(names, std::vector<std::string>{"name"});
      EXPECT_EQ(end, tar::EntryResult::kEnd);
    } else {
      EXPECT_TRUE(names.empty());
      EXPECT_EQ(end, tar::EntryResult::kBadHeader);
    }
  }
}

TEST_F(TarReaderTest, ReportsAStreamErrorWhereverItStrikes) {
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(TarHeaderBuilder().Name("a").Size(3000), std::string(3000, 'a'))
          .Add(LongNameHeader(600), std::string(600, 'L'))
          .Add(TarHeaderBuilder().Name("b"))
          .End()
          .Bytes();
  struct Case {
    const char* what;
    uint64_t fail_at;
    size_t entries_before;
  };
  const Case cases[] = {
      {"in the first header", 100, 0},
      {"while skipping data", 2000, 1},
      {"in the long name", 512 + 3072 + 512 + 100, 1},
      {"in the header behind the long name", 512 + 3072 + 512 + 1024 + 10, 1},
  };
  for (const Case& c : cases) {
    Load(bytes);
    stream_.fail_at = c.fail_at;
    tar::EntryResult end = tar::EntryResult::kEntry;
    EXPECT_EQ(ListAll(&end).size(), c.entries_before) << c.what;
    EXPECT_EQ(end, tar::EntryResult::kReadError) << c.what;
  }
}

TEST_F(TarReaderTest, StaysEndedWithoutReadingAgain) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t fail_at;
    tar::EntryResult result;
  };
  const Case cases[] = {
      {"end", TarArchiveBuilder().Add(TarHeaderBuilder().Name("a")).End().Bytes(), ~0ull,
       tar::EntryResult::kEnd},
      {"bad header",
       TarArchiveBuilder()
           .Add(TarHeaderBuilder().Name("a").WithChecksum(TarHeaderBuilder::Checksum::kAsSet))
           .Bytes(),
       ~0ull, tar::EntryResult::kBadHeader},
      {"read error", TarArchiveBuilder().Add(TarHeaderBuilder().Name("a")).End().Bytes(), 10,
       tar::EntryResult::kReadError},
  };
  for (const Case& c : cases) {
    Load(c.bytes);
    stream_.fail_at = c.fail_at;
    tar::EntryResult end = tar::EntryResult::kEntry;
    ListAll(&end);
    ASSERT_EQ(end, c.result) << c.what;
    const int reads = stream_.reads;
    EXPECT_EQ(Next().result, c.result) << c.what;
    EXPECT_EQ(Next().result, c.result) << c.what;
    EXPECT_EQ(stream_.reads, reads) << c.what;
  }
}

TEST_F(TarReaderTest, ListsTheTimeThroughTheHostsDosConversion) {
  const std::vector<uint8_t> bytes =
      TarArchiveBuilder()
          .Add(TarHeaderBuilder().Name("even").Mtime(1700000000))
          .Add(TarHeaderBuilder().Name("odd").Mtime(1700000001))
          .Add(TarHeaderBuilder().Name("high bits").Mtime((uint64_t{1} << 32) + 1700000000))
          .Add(TarHeaderBuilder().Name("before 1980").Mtime(100))
          .End()
          .Bytes();
  Load(bytes);
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].time, FileTimeOf(1700000000));
  EXPECT_EQ(entries[1].time, FileTimeOf(1700000000)) << "two-second steps";
  EXPECT_EQ(entries[2].time, FileTimeOf(4294967294)) << "the host's last second, in steps of two";
  EXPECT_EQ(entries[3].time, 0u) << "no DOS time before 1980";
  EXPECT_EQ(fake_.CallsNamed({"UnixTimeToDosTime"}),
            (std::vector<std::string>{
                "UnixTimeToDosTime(1700000000,1)", "UnixTimeToDosTime(1700000001,1)",
                "UnixTimeToDosTime(4294967295,1)", "UnixTimeToDosTime(100,1)"}));
}

TEST_F(TarReaderTest, WritesOnlyTheItemFieldsItOwns) {
  Load(TarArchiveBuilder().Add(TarHeaderBuilder().Name("a").Size(5), "12345").End().Bytes());
  item_.fill(0xAB);
  ASSERT_EQ(reader_.ReadTarEntry(Item()), tar::EntryResult::kEntry);
  EXPECT_STREQ(Item().Name(), "a");
  EXPECT_EQ(Item().UnpackedSize(), 5u);
  EXPECT_EQ(Item().PackedSize(), uint64_t{1} << 63);
  EXPECT_EQ(Item().Attributes(), 0u);
  EXPECT_EQ(Item().Time(), FileTimeOf(1700000000));
  for (size_t i = 1024; i < 1104; ++i)
    ASSERT_EQ(item_[i], 0xAB) << i;
  for (size_t i = 1132; i < 1140; ++i)
    ASSERT_EQ(item_[i], 0xAB) << i;
}

// --- TarOpen and TarClose -----------------------------------------------------------------

TEST_F(TarReaderTest, OpensWithAStrictCheckUnlessTheNameEndsInTar) {
  // A header that sums right but has a control character in its name.
  const std::vector<uint8_t> loose = TarHeaderBuilder().Name("odd\x7F\x02").Build();
  const std::vector<uint8_t> clean = TarHeaderBuilder().Name("clean").Build();
  const std::vector<uint8_t> large = TarHeaderBuilder()
                                         .Name("large")
                                         .Raw(124, std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12))
                                         .Build();
  struct Case {
    const char* path;
    const std::vector<uint8_t>& block;
    int32_t result;
  };
  const Case cases[] = {
      {"dir/a.tar", loose, 1},  {"dir/A.TAR", loose, 1}, {"a.Tar", clean, 1},
      {"dir/a.tgz", loose, 0},  {"a.tgz", clean, 1},     {"a.tar.gz", loose, 0},
      {"x.tar/name", loose, 0}, {"noext", loose, 0},     {"a.tarx", loose, 0},
      {"a.tgz", large, 1},
  };
  for (const Case& c : cases) {
    const int resets = stream_.resets;
    EXPECT_EQ(reader_.TarOpen(c.path, c.block), c.result) << c.path;
    EXPECT_EQ(stream_.resets, resets + c.result) << c.path;
  }
}

TEST_F(TarReaderTest, RefusesToOpenWithFewerThan512Bytes) {
  const std::vector<uint8_t> block = TarHeaderBuilder().Name("a").Build();
  EXPECT_EQ(reader_.TarOpen("a.tar", std::span(block).first(511)), 0);
  EXPECT_EQ(reader_.TarOpen("a.tar", {}), 0);
  EXPECT_EQ(stream_.resets, 0);
  EXPECT_EQ(reader_.TarOpen("a.tar", block), 1);
}

TEST_F(TarReaderTest, StartsEveryWalkAfreshAtTheFirstHeader) {
  const std::vector<uint8_t> bytes = TarArchiveBuilder()
                                         .Add(TarHeaderBuilder().Name("a").Size(1), "x")
                                         .Add(TarHeaderBuilder().Name("b"))
                                         .End()
                                         .Bytes();
  stream_ = MemoryTarStream(bytes);
  const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 512);
  for (int walk = 0; walk < 2; ++walk) {
    ASSERT_EQ(reader_.TarOpen("a.tar", first), 1);
    tar::EntryResult end = tar::EntryResult::kEntry;
    std::vector<std::string> names;
    for (const Listed& listed : ListAll(&end))
      names.push_back(listed.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"})) << "walk " << walk;
  }
}

TEST_F(TarReaderTest, ClosesWithTheFormatNameAndDrainsTheStream) {
  Load(TarArchiveBuilder().Add(TarHeaderBuilder().Name("a")).End().Bytes());
  ASSERT_EQ(Next().result, tar::EntryResult::kEntry);
  std::array<char, 64> info;
  info.fill('#');
  EXPECT_EQ(reader_.TarClose(host::ArcInfoRef(info.data())), 0);
  EXPECT_STREQ(info.data(), "TAR");
  EXPECT_EQ(info[4], '#');
  EXPECT_EQ(stream_.drains, 1);
  // The stream is released: nothing is read from it any more.
  const int reads = stream_.reads;
  EXPECT_EQ(Next().result, tar::EntryResult::kEnd);
  EXPECT_EQ(stream_.reads, reads);
}

}  // namespace
}  // namespace gzfmt::tar
