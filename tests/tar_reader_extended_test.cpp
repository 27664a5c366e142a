// The tar reader on what newer archivers write: pax extended headers ('x' and 'g'), GNU
// long link targets mixed with long names and pax headers, and numbers in GNU's base-256
// form (sizes of 8 GiB and more, times before 1970).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/codes.h"
#include "tar/format.h"
#include "tar/tar_header.h"
#include "tar/tar_reader.h"
#include "tests/support/case_name.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_builder.h"
#include "tests/support/tar_reader_harness.h"

namespace gzfmt::tar {
namespace {

using testing::Listed;
using testing::LongNameHeader;
using testing::PaxRecord;
using testing::TarArchiveBuilder;
using testing::TarHeaderBuilder;
using testing::TarReaderTest;

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TarHeaderBuilder PaxHeader(char type, uint64_t size) {
  return TarHeaderBuilder().Name("PaxHeaders/x").Type(type).Size(size);
}

// Adds a pax header of the given type with these records.
TarArchiveBuilder& AddPax(TarArchiveBuilder& archive, char type, const std::string& records) {
  return archive.Add(PaxHeader(type, records.size()), records);
}

// --- ParseBase256 -------------------------------------------------------------------------

struct Base256Case {
  const char* what;
  std::string field;
  bool fits;
  int64_t value;
};

TEST(ParseBase256, ReadsGnuBinaryNumbers) {
  const Base256Case cases[] = {
      {"256 in eight bytes", std::string("\x80\0\0\0\0\0\x01\0", 8), true, 256},
      {"8 GiB in twelve", std::string("\x80\0\0\0\0\0\0\x02\0\0\0\0", 12), true, int64_t{1} << 33},
      {"bit 6 clear: the first byte's low bits count", std::string("\xBF\0\0\0\0\0\0\0", 8), true,
       int64_t{0x3F} << 56},
      {"2^63 - 1", std::string("\x80\0\0\0\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12), true, INT64_MAX},
      {"2^63 does not fit", std::string("\x80\0\0\0\x80\0\0\0\0\0\0\0", 12), false, 0},
      {"above 2^87 does not fit", std::string("\x80\x7F\0\0\0\0\0\0\0\0\0\0", 12), false, 0},
      {"-1", std::string(12, '\xFF'), true, -1},
      {"-86400", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE\xAE\x80", 12), true, -86400},
      {"-2^63", std::string("\xFF\xFF\xFF\xFF\x80\0\0\0\0\0\0\0", 12), true, INT64_MIN},
      {"below -2^63 does not fit",
       std::string("\xFF\xFF\xFF\xFF\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12), false, 0},
      {"bit 6 set below 0xFF: two's complement over the field",
       std::string("\xC0\0\0\0\0\0\0\0", 8), true, -(int64_t{1} << 62)},
      {"octal digits are no base-256", "00000000017", false, 0},
  };
  for (const Base256Case& c : cases) {
    int64_t value = 12345;
    EXPECT_EQ(ParseBase256(Bytes(c.field), &value), c.fits) << c.what;
    EXPECT_EQ(value, c.fits ? c.value : 12345) << c.what;
  }
}

TEST(TarHeaderBuilder, WritesBase256ThatTheParserReads) {
  for (int64_t value : {int64_t{0}, int64_t{1} << 40, int64_t{-1}, int64_t{-300000000}}) {
    const std::vector<uint8_t> block = TarHeaderBuilder().SizeBase256(value).Build();
    int64_t read = 0;
    ASSERT_TRUE(ParseBase256(std::span(block).subspan(124, 12), &read)) << value;
    EXPECT_EQ(read, value);
  }
}

// --- Base-256 fields in the walk ----------------------------------------------------------

TEST_F(TarReaderTest, ListsABase256SizeOverAShortBodyThenEnds) {
  const uint64_t ten_gib = uint64_t{10} << 30;
  Load(TarArchiveBuilder()
           .Add(TarHeaderBuilder().Name("huge.bin").SizeBase256(static_cast<int64_t>(ten_gib)),
                std::string(100, 'h'))
           .Bytes());
  const Listed listed = Next();
  ASSERT_EQ(listed.result, tar::EntryResult::kEntry);
  EXPECT_EQ(listed.name, "huge.bin");
  EXPECT_EQ(listed.size, ten_gib);
  EXPECT_EQ(listed.next_header, 512 + ten_gib);
  EXPECT_EQ(Next().result, tar::EntryResult::kEnd);
}

// Bytes at a few positions of a very long stream, zeros everywhere else; a skip moves
// straight to its target, so an 8 GiB entry costs nothing to pass.
class SparseTarStream final : public TarStream {
 public:
  void Put(uint64_t position, const std::vector<uint8_t>& bytes) { pieces_[position] = bytes; }
  void SetEnd(uint64_t end) { end_ = end; }

  uint32_t ReadStream(void* dst, uint32_t len, bool* error) override {
    if (error != nullptr)
      *error = false;
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(len, end_ - position_));
    auto* out = static_cast<uint8_t*>(dst);
    std::fill(out, out + count, uint8_t{0});
    for (const auto& [at, bytes] : pieces_) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (at + i >= position_ && at + i < position_ + count)
          out[at + i - position_] = bytes[i];
      }
    }
    position_ += count;
    return count;
  }
  tar::SkipResult SkipStreamTo(uint64_t target) override {
    if (target < position_)
      return tar::SkipResult::kFailed;
    if (target > end_)
      return tar::SkipResult::kEnded;
    position_ = target;
    return tar::SkipResult::kReached;
  }
  void ResetStream() override { position_ = 0; }
  void DrainStream() override { position_ = end_; }

 private:
  std::map<uint64_t, std::vector<uint8_t>> pieces_;
  uint64_t position_ = 0;
  uint64_t end_ = 0;
};

TEST(TarReaderHugeEntry, FindsTheEntriesBehindAnEntryOf8GiBAndMore) {
  testing::FakeHost fake;
  host::Host host;
  host.CopyServices(fake.Table());
  SparseTarStream stream;
  const uint64_t size = (uint64_t{8} << 30) + 1;
  const uint64_t second = 512 + size + 511;  // the data padded to a block
  stream.Put(0, TarHeaderBuilder().Name("big").SizeBase256(static_cast<int64_t>(size)).Build());
  stream.Put(second, TarHeaderBuilder().Name("after").Size(3).Build());
  stream.Put(second + 512, {'a', 'b', 'c'});
  stream.SetEnd(second + 1024 + 1024);
  TarReader reader(host, stream);
  reader.BeginWalk();

  std::array<uint8_t, host::ListItemRef::kRecordSize> item{};
  const host::ListItemRef ref(item.data());
  ASSERT_EQ(reader.ReadTarEntry(ref), tar::EntryResult::kEntry);
  EXPECT_STREQ(ref.Name(), "big");
  EXPECT_EQ(ref.UnpackedSize(), size);
  EXPECT_EQ(reader.NextHeaderPosition(), second);
  ASSERT_EQ(reader.ReadTarEntry(ref), tar::EntryResult::kEntry);
  EXPECT_STREQ(ref.Name(), "after");
  EXPECT_EQ(ref.UnpackedSize(), 3u);
  EXPECT_EQ(reader.ReadTarEntry(ref), tar::EntryResult::kEnd);
}

TEST_F(TarReaderTest, TakesABase256SizeOutOfRangeAsBadData) {
  const std::vector<uint8_t> too_large =
      TarHeaderBuilder()
          .Name("over")
          .Raw(124, std::string("\x80\0\0\0\x80\0\0\0\0\0\0\0", 12))
          .Build();
  const std::vector<uint8_t> blocks[] = {
      TarHeaderBuilder().Name("negative").SizeBase256(-512).Build(), too_large};
  for (const std::vector<uint8_t>& block : blocks) {
    tar::EntryResult end = tar::EntryResult::kEntry;
    EXPECT_EQ(
        Names(TarArchiveBuilder().Add(TarHeaderBuilder().Name("ok")).AddRaw(block).End().Bytes(),
              &end),
        std::vector<std::string>{"ok"});
    EXPECT_EQ(end, tar::EntryResult::kBadHeader);
  }
}

// The host takes seconds since 1970 as an unsigned 32-bit number. A time before 1970
// reaches it as 0 and one past 2106 as 2^32 - 1, the nearest it can take, not as its
// low 32 bits (which listed 1969 as 2106); a fraction of a second is dropped. A time
// beyond what even 64 bits hold costs the entry its time, not the archive its entries.
TEST_F(TarReaderTest, PassesATimeOutsideTheHostsRangeAsTheNearestItTakes) {
  struct Case {
    const char* what;
    TarHeaderBuilder header;
    std::string mtime_record;  // a pax mtime for the entry, when not empty
    uint32_t passed;
  };
  const std::string past_64_bits("\x80\x01\0\0\0\0\0\0\0\0\0\0", 12);
  const std::string below_64_bits("\xFF\x80\0\0\0\0\0\0\0\0\0\0", 12);
  const Case cases[] = {
      {"base-256 a day before 1970", TarHeaderBuilder().MtimeBase256(-86400), "", 0},
      {"base-256 below 64 bits", TarHeaderBuilder().Raw(136, below_64_bits), "", 0},
      {"pax before 1970 with a fraction", TarHeaderBuilder().Mtime(5), "-1.25", 0},
      {"pax one second before 1970", TarHeaderBuilder().Mtime(5), "-1", 0},
      {"octal 2^32", TarHeaderBuilder().Mtime(uint64_t{1} << 32), "", 0xFFFFFFFF},
      {"base-256 past 64 bits", TarHeaderBuilder().Raw(136, past_64_bits), "", 0xFFFFFFFF},
      {"pax past 2106", TarHeaderBuilder().Mtime(5), "5000000000.5", 0xFFFFFFFF},
      {"pax the last second", TarHeaderBuilder().Mtime(5), "4294967295.999", 0xFFFFFFFF},
      {"pax with a fraction", TarHeaderBuilder().Mtime(5), "1600000000.5", 1600000000},
      {"octal in range", TarHeaderBuilder().Mtime(1700000000), "", 1700000000},
  };
  for (const Case& c : cases) {
    TarArchiveBuilder archive;
    if (!c.mtime_record.empty())
      AddPax(archive, 'x', PaxRecord("mtime", c.mtime_record));
    TarHeaderBuilder header = c.header;
    archive.Add(header.Name("timed"));
    archive.Add(TarHeaderBuilder().Name("after").Mtime(1600000000));
    fake_.calls.clear();
    tar::EntryResult end = tar::EntryResult::kEntry;
    EXPECT_EQ(Names(archive.End().Bytes(), &end), (std::vector<std::string>{"timed", "after"}))
        << c.what;
    EXPECT_EQ(end, tar::EntryResult::kEnd) << c.what;
    EXPECT_EQ(fake_.CallsNamed({"UnixTimeToDosTime"}),
              (std::vector<std::string>{"UnixTimeToDosTime(" + std::to_string(c.passed) + ",1)",
                                        "UnixTimeToDosTime(1600000000,1)"}))
        << c.what;
  }
}

// --- Pax extended headers -----------------------------------------------------------------

TEST_F(TarReaderTest, AppliesAnXHeaderToTheNextEntryOnly) {
  const std::string long_path = std::string(300, 'p') + "/file.txt";
  TarArchiveBuilder archive;
  AddPax(archive, 'x',
         PaxRecord("path", long_path) + PaxRecord("size", "700") +
             PaxRecord("mtime", "1600000000.5") + PaxRecord("atime", "1.5") +
             PaxRecord("uname", "someone"));
  archive.Add(TarHeaderBuilder().Prefix("ignored").Name("short").Size(0).Mtime(5),
              std::string(700, 'd'));
  archive.Add(TarHeaderBuilder().Name("next").Size(2).Mtime(1700000000), "xy");
  Load(archive.End().Bytes());

  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, testing::RecordName(std::string(300, 'p') + "/file.txt"));
  EXPECT_EQ(entries[0].size, 700u);
  EXPECT_EQ(entries[0].time, testing::FileTimeOf(1600000000));
  EXPECT_EQ(entries[0].type_flag, '0');
  EXPECT_EQ(entries[0].next_header, 1024u + 512u + 1024u);
  EXPECT_EQ(entries[1].name, "next");
  EXPECT_EQ(entries[1].size, 2u);
  EXPECT_EQ(entries[1].time, testing::FileTimeOf(1700000000));
}

// --- Names and targets at the limit of an item's name -------------------------------------

// An item's name has room for 1023 bytes and a zero. A name or link target longer than
// that is listed by its first 1023 bytes, and the reader says that it did not fit, so
// that nothing is written under a name that may be another entry's.
struct FitCase {
  const char* what;
  std::vector<uint8_t> (*archive)();  // the entry in question, then "after"
  std::string name;                   // as listed
  bool name_fits;
  std::string target;
  bool target_fits;
};

std::string N(size_t length) {
  return std::string(length, 'n');
}
std::string T(size_t length) {
  return std::string(length, 't');
}

class NameFitTest : public TarReaderTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(NameFitTest, TellsWhetherTheNameAndTargetFitAndListsTheirStart) {
  const FitCase& c = GetParam();
  Load(c.archive());
  const Listed listed = Next();
  ASSERT_EQ(listed.result, tar::EntryResult::kEntry);
  EXPECT_EQ(listed.name, c.name);
  EXPECT_EQ(reader_.NameFits(), c.name_fits);
  EXPECT_EQ(listed.link_target, c.target);
  EXPECT_EQ(reader_.LinkTargetFits(), c.target_fits);
  // Nothing carries over to the next entry.
  const Listed after = Next();
  ASSERT_EQ(after.result, tar::EntryResult::kEntry);
  EXPECT_EQ(after.name, "after");
  EXPECT_TRUE(reader_.NameFits());
  EXPECT_TRUE(reader_.LinkTargetFits());
  EXPECT_EQ(Next().result, tar::EntryResult::kEnd);
}

// The entry behind metadata and then "after".
template <size_t kNameLength, bool kZero>
std::vector<uint8_t> WithLongName() {
  std::string data(kNameLength, 'n');
  if (kZero)
    data.push_back('\0');  // as GNU tar writes it
  TarArchiveBuilder archive;
  archive.Add(LongNameHeader(data.size()), data).Add(TarHeaderBuilder().Name("short"));
  return archive.Add(TarHeaderBuilder().Name("after")).End().Bytes();
}

template <size_t kTargetLength, bool kZero>
std::vector<uint8_t> WithLongLink() {
  std::string data(kTargetLength, 't');
  if (kZero)
    data.push_back('\0');
  TarArchiveBuilder archive;
  archive.Add(LongNameHeader(data.size()).Type('K'), data)
      .Add(TarHeaderBuilder().Name(std::string(100, 'n')).Type('1').LinkName("short"));
  return archive.Add(TarHeaderBuilder().Name("after")).End().Bytes();
}

template <char kType, size_t kNameLength>
std::vector<uint8_t> WithPaxPath() {
  TarArchiveBuilder archive;
  AddPax(archive, kType, PaxRecord("path", std::string(kNameLength, 'n')));
  archive.Add(TarHeaderBuilder().Name("short"));
  // A global path would name "after" too: a later one takes it back.
  if (kType == 'g')
    AddPax(archive, 'g', PaxRecord("path", ""));
  return archive.Add(TarHeaderBuilder().Name("after")).End().Bytes();
}

template <size_t kTargetLength>
std::vector<uint8_t> WithPaxLinkpath() {
  TarArchiveBuilder archive;
  AddPax(archive, 'x', PaxRecord("linkpath", std::string(kTargetLength, 't')));
  archive.Add(TarHeaderBuilder().Name(std::string(100, 'n')).Type('2').LinkName("short"));
  return archive.Add(TarHeaderBuilder().Name("after")).End().Bytes();
}

std::vector<uint8_t> WithFullUstarFields() {
  return TarArchiveBuilder()
      .Add(TarHeaderBuilder()
               .Prefix(std::string(155, 'n'))
               .Name(std::string(100, 'n'))
               .Type('1')
               .LinkName(std::string(100, 't')))
      .Add(TarHeaderBuilder().Name("after"))
      .End()
      .Bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, NameFitTest,
    ::testing::Values(
        FitCase{"long_name_of_1022_bytes_and_its_zero", &WithLongName<1022, true>, N(1022), true,
                "", true},
        FitCase{"long_name_of_1023_bytes_and_its_zero", &WithLongName<1023, true>, N(1023), true,
                "", true},
        FitCase{"long_name_of_1024_bytes_and_its_zero", &WithLongName<1024, true>, N(1023), false,
                "", true},
        FitCase{"long_name_of_1023_bytes_without_a_zero", &WithLongName<1023, false>, N(1023), true,
                "", true},
        FitCase{"long_name_of_1024_bytes_without_a_zero", &WithLongName<1024, false>, N(1023),
                false, "", true},
        FitCase{"long_name_of_3000_bytes", &WithLongName<3000, true>, N(1023), false, "", true},
        FitCase{"long_link_of_1023_bytes_and_its_zero", &WithLongLink<1023, true>, N(100), true,
                T(1023), true},
        FitCase{"long_link_of_1024_bytes_and_its_zero", &WithLongLink<1024, true>, N(100), true,
                T(1023), false},
        FitCase{"pax_path_of_1023_bytes", &WithPaxPath<'x', 1023>, N(1023), true, "", true},
        FitCase{"pax_path_of_1024_bytes", &WithPaxPath<'x', 1024>, N(1023), false, "", true},
        FitCase{"global_pax_path_of_1024_bytes", &WithPaxPath<'g', 1024>, N(1023), false, "", true},
        FitCase{"pax_linkpath_of_1023_bytes", &WithPaxLinkpath<1023>, N(100), true, T(1023), true},
        FitCase{"pax_linkpath_of_1024_bytes", &WithPaxLinkpath<1024>, N(100), true, T(1023), false},
        FitCase{"ustar_prefix_name_and_link_name_full", &WithFullUstarFields,
                testing::RecordName(N(155) + "/" + N(100)), true, T(100), true}),
    testing::CaseName{});

TEST_F(TarReaderTest, GivesAPaxLinkpathToALinkAndNotToAFile) {
  const std::string target = std::string(500, 't') + "/end";
  TarArchiveBuilder archive;
  AddPax(archive, 'x', PaxRecord("linkpath", target));
  archive.Add(TarHeaderBuilder().Name("soft").Type('2').LinkName("short"));
  AddPax(archive, 'x', PaxRecord("linkpath", target));
  archive.Add(TarHeaderBuilder().Name("file").Size(1), "f");
  Load(archive.End().Bytes());
  const Listed link = Next();
  ASSERT_EQ(link.result, tar::EntryResult::kEntry);
  EXPECT_EQ(link.link_target, target);  // separators as stored
  EXPECT_EQ(link.type_flag, '2');
  const Listed file = Next();
  ASSERT_EQ(file.result, tar::EntryResult::kEntry);
  EXPECT_EQ(file.link_target, "");
  EXPECT_EQ(file.size, 1u);
}

TEST_F(TarReaderTest, KeepsGHeaderRecordsUntilALaterGReplacesThem) {
  TarArchiveBuilder archive;
  AddPax(archive, 'g', PaxRecord("mtime", "1600000000") + PaxRecord("comment", "c"));
  archive.Add(TarHeaderBuilder().Name("a").Mtime(5));
  // An 'x' record wins for its entry alone.
  AddPax(archive, 'x', PaxRecord("mtime", "1700000000"));
  archive.Add(TarHeaderBuilder().Name("b").Mtime(5));
  // An empty 'x' value: the entry's own field counts, for this entry.
  AddPax(archive, 'x', PaxRecord("mtime", ""));
  archive.Add(TarHeaderBuilder().Name("c").Mtime(1500000000));
  archive.Add(TarHeaderBuilder().Name("d").Mtime(5));
  AddPax(archive, 'g', PaxRecord("mtime", "1400000000"));
  archive.Add(TarHeaderBuilder().Name("e").Mtime(5));
  // An empty 'g' value deletes the global setting.
  AddPax(archive, 'g', PaxRecord("mtime", ""));
  archive.Add(TarHeaderBuilder().Name("f").Mtime(1300000000));
  Load(archive.End().Bytes());

  tar::EntryResult end = tar::EntryResult::kEntry;
  std::vector<std::pair<std::string, uint64_t>> listed;
  for (const Listed& entry : ListAll(&end))
    listed.emplace_back(entry.name, entry.time);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  using testing::FileTimeOf;
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, uint64_t>>{
                        {"a", FileTimeOf(1600000000)},
                        {"b", FileTimeOf(1700000000)},
                        {"c", FileTimeOf(1500000000)},
                        {"d", FileTimeOf(1600000000)},
                        {"e", FileTimeOf(1400000000)},
                        {"f", FileTimeOf(1300000000)},
                    }));
}

TEST_F(TarReaderTest, ForgetsGHeaderRecordsAtTheNextWalk) {
  TarArchiveBuilder with_global;
  AddPax(with_global, 'g', PaxRecord("path", "everyone"));
  with_global.Add(TarHeaderBuilder().Name("a"));
  tar::EntryResult end = tar::EntryResult::kEntry;
  EXPECT_EQ(Names(with_global.End().Bytes(), &end), std::vector<std::string>{"everyone"});
  EXPECT_EQ(Names(TarArchiveBuilder().Add(TarHeaderBuilder().Name("own")).End().Bytes(), &end),
            std::vector<std::string>{"own"});
}

// A pax path wins over a GNU long name wherever either stands in the chain, and the
// listed name alone decides about a trailing '/'.
TEST_F(TarReaderTest, PrefersThePaxPathToALongNameInEitherOrder) {
  const std::string pax = PaxRecord("path", "pax/dir/");
  struct Case {
    const char* what;
    bool pax_first;
  };
  for (const Case& c : {Case{"pax then L", true}, Case{"L then pax", false}}) {
    TarArchiveBuilder archive;
    if (c.pax_first)
      AddPax(archive, 'x', pax);
    archive.Add(LongNameHeader(9), "long/file");
    if (!c.pax_first)
      AddPax(archive, 'x', pax);
    archive.Add(TarHeaderBuilder().Name("short/"));
    Load(archive.End().Bytes());
    const Listed listed = Next();
    ASSERT_EQ(listed.result, tar::EntryResult::kEntry) << c.what;
    EXPECT_EQ(listed.name, testing::RecordName("pax/dir")) << c.what;
    EXPECT_EQ(listed.attributes, 0x10u) << c.what;
    EXPECT_EQ(Next().result, tar::EntryResult::kEnd) << c.what;
  }
  // A pax path without a trailing '/' over a short name with one: a file.
  TarArchiveBuilder archive;
  AddPax(archive, 'x', PaxRecord("path", "pax/file"));
  archive.Add(TarHeaderBuilder().Name("short/"));
  Load(archive.End().Bytes());
  const Listed listed = Next();
  EXPECT_EQ(listed.name, testing::RecordName("pax/file"));
  EXPECT_EQ(listed.attributes, 0u);
}

// --- Damaged records, large headers, several headers -----------------------------------

// As GNU tar reads them: a malformed value drops its record, broken framing drops the
// rest of that header, and either way the entry stands with its own header fields for
// what the records did not validly say; the entry behind it is not touched.
struct DamagedRecordCase {
  const char* what;
  char type;  // 'x', or 'g' for a global header
  std::string records;
  std::string name;  // as listed, from the records or the header's "short"
  uint64_t size;
  uint32_t time;
  uint32_t after_time = 1400000000;  // what a global header leaves to the entry behind
};

void PrintTo(const DamagedRecordCase& c, std::ostream* out) {
  *out << c.what;
}

class DamagedRecordTest : public TarReaderTest,
                          public ::testing::WithParamInterface<DamagedRecordCase> {};

TEST_P(DamagedRecordTest, DropsWhatIsDamagedAndKeepsTheEntryAndTheNext) {
  const DamagedRecordCase& c = GetParam();
  TarArchiveBuilder archive;
  archive.Add(TarHeaderBuilder().Name("before"));
  AddPax(archive, c.type, c.records);
  archive.Add(TarHeaderBuilder().Name("short").Size(3).Mtime(1500000000), "abc");
  archive.Add(TarHeaderBuilder().Name("after").Size(2).Mtime(1400000000), "xy");
  Load(archive.End().Bytes());
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].name, c.name);
  EXPECT_EQ(entries[1].size, c.size);
  EXPECT_EQ(entries[1].time, testing::FileTimeOf(c.time));
  EXPECT_EQ(entries[1].next_header, 512u + 1024u + 1024u);
  EXPECT_EQ(entries[2].name, "after");
  EXPECT_EQ(entries[2].size, 2u);
  EXPECT_EQ(entries[2].time, testing::FileTimeOf(c.after_time));
  EXPECT_TRUE(fake_.Errors().empty());
}

const std::string kGoodPath = PaxRecord("path", "good");
const std::string kGoodTime = PaxRecord("mtime", "1600000000");

INSTANTIATE_TEST_SUITE_P(
    Records, DamagedRecordTest,
    ::testing::Values(
        // A value that is not valid: that record goes, the records around it stay.
        DamagedRecordCase{"mtime_with_junk_after_it", 'x',
                          PaxRecord("mtime", "1600000000x") + kGoodPath, "good", 3, 1500000000},
        DamagedRecordCase{"mtime_with_junk_after_a_valid_one", 'x',
                          kGoodTime + PaxRecord("mtime", "16o0000000"), "short", 3, 1600000000},
        DamagedRecordCase{"size_that_is_not_a_number", 'x', PaxRecord("size", "1e3") + kGoodTime,
                          "short", 3, 1600000000},
        DamagedRecordCase{"negative_size", 'x', PaxRecord("size", "-3"), "short", 3, 1500000000},
        DamagedRecordCase{"size_2_to_the_63", 'x', PaxRecord("size", "9223372036854775808"),
                          "short", 3, 1500000000},
        DamagedRecordCase{"mtime_2_to_the_63", 'x', PaxRecord("mtime", "9223372036854775808"),
                          "short", 3, 1500000000},
        // (Leading zeros are valid, but not past the room a number is read in.)
        DamagedRecordCase{"number_longer_than_any_valid_one", 'x',
                          PaxRecord("size", std::string(100, '0') + "5") + kGoodPath, "good", 3,
                          1500000000},
        // Broken framing: the record and all behind it go, those before it stay.
        DamagedRecordCase{"empty_value_with_no_newline", 'x', kGoodTime + "7 path=", "short", 3,
                          1600000000},
        DamagedRecordCase{"length_one_too_long", 'x', kGoodPath + "13 path=abc\n", "good", 3,
                          1500000000},
        DamagedRecordCase{"length_one_too_short", 'x', "11 path=abc\n" + kGoodTime, "short", 3,
                          1500000000},
        DamagedRecordCase{"length_past_the_data", 'x', kGoodPath + "99 mtime=1\n", "good", 3,
                          1500000000},
        DamagedRecordCase{"length_past_any_data", 'x', "99999999999999999999999 path=x\n", "short",
                          3, 1500000000},
        DamagedRecordCase{"no_length", 'x', " path=abc\n", "short", 3, 1500000000},
        DamagedRecordCase{"no_space_after_the_length", 'x', "11path=abc\n", "short", 3, 1500000000},
        DamagedRecordCase{"missing_equals_sign", 'x', "11 pathabc\n" + kGoodPath, "short", 3,
                          1500000000},
        DamagedRecordCase{"empty_key", 'x', "9 =value\n", "short", 3, 1500000000},
        DamagedRecordCase{"zero_bytes_behind_the_records", 'x', kGoodPath + std::string(20, '\0'),
                          "good", 3, 1500000000},
        // A global header's damage costs only its own records.
        DamagedRecordCase{"missing_equals_sign_in_a_global_header", 'g', kGoodTime + "11 pathabc\n",
                          "short", 3, 1600000000, 1600000000},
        DamagedRecordCase{"bad_size_in_a_global_header", 'g', PaxRecord("size", "x"), "short", 3,
                          1500000000}),
    testing::CaseName{});

// Unused records are passed over at any length, kept nowhere: a 2 MiB comment and an
// 8 MiB vendor attribute, and records whose ends fall on either side of the reader's
// piece, with the records the reader uses before and behind them.
TEST_F(TarReaderTest, ReadsTheRecordsAroundUnusedOnesOfAnyLength) {
  const size_t lengths[] = {1,
                            kPaxReadPiece - 40,
                            kPaxReadPiece - 20,
                            kPaxReadPiece - 19,
                            kPaxReadPiece,
                            kPaxReadPiece + 1,
                            size_t{2} << 20,
                            size_t{8} << 20};
  for (const size_t length : lengths) {
    for (const char* key : {"comment", "LIBARCHIVE.xattr.user.blob"}) {
      const std::string path = std::string(1000, 'p') + "/" + std::to_string(length);
      TarArchiveBuilder archive;
      AddPax(archive, 'x',
             PaxRecord("mtime", "1600000000") + PaxRecord(key, std::string(length, 'c')) +
                 PaxRecord("path", path) + PaxRecord("size", "5"));
      archive.Add(TarHeaderBuilder().Name("short"), "12345");
      archive.Add(TarHeaderBuilder().Name("after").Size(1), "a");
      Load(archive.End().Bytes());
      tar::EntryResult end = tar::EntryResult::kEntry;
      const std::vector<Listed> entries = ListAll(&end);
      EXPECT_EQ(end, tar::EntryResult::kEnd) << length;
      ASSERT_EQ(entries.size(), 2u) << length;
      EXPECT_EQ(entries[0].name,
                testing::RecordName(std::string(1000, 'p') + "/" + std::to_string(length)));
      EXPECT_EQ(entries[0].size, 5u);
      EXPECT_EQ(entries[0].time, testing::FileTimeOf(1600000000));
      EXPECT_EQ(entries[1].name, "after");
      EXPECT_EQ(entries[1].size, 1u);
    }
  }
}

// GNU tar reads only the last of several 'x' headers in front of an entry: its records
// replace the earlier header's whole, so a key that only the earlier one set is gone.
TEST_F(TarReaderTest, TakesTheLastOfSeveralXHeadersWhole) {
  TarArchiveBuilder archive;
  AddPax(archive, 'x', PaxRecord("path", "first") + PaxRecord("mtime", "1600000000"));
  AddPax(archive, 'x', PaxRecord("path", "second"));
  archive.Add(TarHeaderBuilder().Name("short").Mtime(1500000000));
  AddPax(archive, 'x', PaxRecord("path", "dropped"));
  AddPax(archive, 'x', PaxRecord("comment", "nothing of use"));
  archive.Add(TarHeaderBuilder().Name("own").Mtime(1500000000));
  Load(archive.End().Bytes());
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "second");
  EXPECT_EQ(entries[0].time, testing::FileTimeOf(1500000000));
  EXPECT_EQ(entries[1].name, "own");
}

// Old Solaris tars wrote the 'x' header as 'X'; it is read the same way, and only for
// the entry behind it.
TEST_F(TarReaderTest, ReadsASolarisXHeaderAsAnXHeader) {
  TarArchiveBuilder archive;
  AddPax(archive, 'X',
         PaxRecord("path", std::string(200, 's') + "/file") + PaxRecord("size", "4") +
             PaxRecord("mtime", "1600000000"));
  archive.Add(TarHeaderBuilder().Name("short").Mtime(5), "data");
  archive.Add(TarHeaderBuilder().Name("after").Mtime(1500000000));
  Load(archive.End().Bytes());
  tar::EntryResult end = tar::EntryResult::kEntry;
  const std::vector<Listed> entries = ListAll(&end);
  EXPECT_EQ(end, tar::EntryResult::kEnd);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, testing::RecordName(std::string(200, 's') + "/file"));
  EXPECT_EQ(entries[0].size, 4u);
  EXPECT_EQ(entries[0].time, testing::FileTimeOf(1600000000));
  EXPECT_EQ(entries[0].type_flag, '0');
  EXPECT_EQ(entries[1].name, "after");
  EXPECT_EQ(entries[1].time, testing::FileTimeOf(1500000000));
}

TEST_F(TarReaderTest, EndsWhereTheStreamEndsInsidePaxData) {
  TarArchiveBuilder archive;
  archive.Add(TarHeaderBuilder().Name("before"));
  const std::string records = PaxRecord("path", std::string(600, 'p'));
  archive.Add(PaxHeader('x', records.size()), records);
  std::vector<uint8_t> bytes = archive.Bytes();
  bytes.resize(512 + 512 + 300);
  tar::EntryResult end = tar::EntryResult::kEntry;
  EXPECT_EQ(Names(bytes, &end), std::vector<std::string>{"before"});
  EXPECT_EQ(end, tar::EntryResult::kEnd);
}

TEST_F(TarReaderTest, ReportsAReadErrorInsidePaxData) {
  TarArchiveBuilder archive;
  AddPax(archive, 'x', PaxRecord("path", std::string(600, 'p')));
  archive.Add(TarHeaderBuilder().Name("short"));
  Load(archive.End().Bytes());
  stream_.fail_at = 512 + 300;
  EXPECT_EQ(Next().result, tar::EntryResult::kReadError);
}

// Long names, long links and pax headers all count against one chain limit.
TEST_F(TarReaderTest, BoundsAMixedChainOfDescribingEntries) {
  for (uint32_t chain : {kLongNameChainLimit, kLongNameChainLimit + 1}) {
    TarArchiveBuilder archive;
    for (uint32_t i = 0; i < chain; ++i) {
      switch (i % 4) {
        case 0:
          archive.Add(LongNameHeader(4), "name");
          break;
        case 1:
          archive.Add(LongNameHeader(4).Type('K'), "link");
          break;
        case 2:
          AddPax(archive, 'x', PaxRecord("comment", "x"));
          break;
        default:
          AddPax(archive, 'g', PaxRecord("comment", "g"));
      }
    }
    archive.Add(TarHeaderBuilder().Name("short"));
    tar::EntryResult end = tar::EntryResult::kEntry;
    const std::vector<std::string> names = Names(archive.End().Bytes(), &end);
    EXPECT_EQ(names, chain == kLongNameChainLimit ? std::vector<std::string>{"name"}
                                                  : std::vector<std::string>{})
        << chain;
    EXPECT_EQ(end,
              chain == kLongNameChainLimit ? tar::EntryResult::kEnd : tar::EntryResult::kBadHeader)
        << chain;
  }
}

TEST_F(TarReaderTest, EndsAtPaxHeadersThatNothingFollows) {
  TarArchiveBuilder archive;
  AddPax(archive, 'g', PaxRecord("comment", "only"));
  AddPax(archive, 'x', PaxRecord("path", "nothing"));
  tar::EntryResult end = tar::EntryResult::kEntry;
  EXPECT_TRUE(Names(archive.End().Bytes(), &end).empty());
  EXPECT_EQ(end, tar::EntryResult::kEnd);
}

}  // namespace
}  // namespace gzfmt::tar
