/*
 * Checks the reading of pax extended header records, each written as "LENGTH KEY=VALUE" and a
 * newline, and how the settings they give are combined. The same table of records goes through
 * ParsePaxRecords in one call and through PaxRecordParser in pieces, and both must reach the same
 * result and the same PaxSettings. The later tests build settings with Parsed, merge global
 * headers with ReplaceGlobals, and then ask EffectiveText, EffectiveNumber and NamesAreBinary what
 * applies to one entry. The state of each key drives these answers: absent, set or deleted.
 */
#include "tar/pax_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/tar_builder.h"

namespace gzfmt::tar {
namespace {

using testing::PaxRecord;

// The span only points into the string, so the string must outlive it. A temporary passed inside a
// call lives until that whole statement ends, which is enough for the calls here. Zero bytes
// inside the text are counted, since the size comes from the string.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// --- One header's records -----------------------------------------------------------------

struct RecordCase {
  const char* what;
  // The length at the front of a record counts all of it: its own digits, the space, the key, the
  // '=', the value and the newline. "12 path=abc\n" is 2 + 1 + 4 + 1 + 3 + 1 = 12, so the same
  // record with 11 or 13 in front is refused.
  std::string data;
  // kBadRecord means the framing is broken, so nothing behind that point is taken. kBadValue means
  // the framing held but a number did not parse: only that record is lost, and later ones still
  // count.
  PaxParseResult result;
  // What the records set, when they parse.
  std::optional<std::string> path = std::nullopt;
  // Only plain decimal digits are accepted, up to 2^63 - 1. Leading zeros are allowed as long as
  // the whole number is no longer than kPaxNumberRoom.
  std::optional<int64_t> size = std::nullopt;
  // Whole seconds, rounded down and not towards zero: "-1.5" gives -2, while "-7.000" stays -7.
  // That is why -2^63 is accepted but -2^63 with a fraction of .5 is not, as the second below it
  // does not fit the type.
  std::optional<int64_t> mtime = std::nullopt;
  // Whether the path fitted the room a name has, or was cut.
  bool path_fits = true;
};

// gtest finds this overload through the namespace of RecordCase and uses it to print the
// parameter. Without it, a failure would show the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* out) {
  *out << c.what;
}

class PaxRecordsTest : public ::testing::TestWithParam<RecordCase> {};

void ExpectSettings(const RecordCase& c, const PaxSettings& settings) {
  // Only kSet counts as having a value, so a deleted key and an absent one look the same here.
  // AnEmptyValueDeletesTheKey tells them apart.
  EXPECT_EQ(settings.path.state == PaxState::kSet, c.path.has_value());
  if (c.path) {
    EXPECT_EQ(std::string(settings.path.value), *c.path);
    // A path that is too long is no error: the result stays kOk, the first 1023 bytes are kept,
    // and only this flag shows that something was cut.
    EXPECT_EQ(settings.path.fits, c.path_fits);
  }
  EXPECT_EQ(settings.size.state == PaxState::kSet, c.size.has_value());
  if (c.size) {
    EXPECT_EQ(settings.size.value, *c.size);
  }
  EXPECT_EQ(settings.mtime.state == PaxState::kSet, c.mtime.has_value());
  if (c.mtime) {
    EXPECT_EQ(settings.mtime.value, *c.mtime);
  }
}

// Whatever the records come to, what they validly said before the damage is kept.
TEST_P(PaxRecordsTest, ParsesTheRecordsAndKeepsWhatIsValid) {
  const RecordCase& c = GetParam();
  PaxSettings settings;
  EXPECT_EQ(ParsePaxRecords(Bytes(c.data), settings), c.result);
  // Checked for failed parses too. In the row whose second record claims 99 bytes, the result is
  // kBadRecord, yet the path "abc" from the first record must still be set.
  ExpectSettings(c, settings);
}

// The reader feeds the data as it streams in: every way of cutting it gives the same.
TEST_P(PaxRecordsTest, ParsesTheSameInPiecesOfAnySize) {
  const RecordCase& c = GetParam();
  const std::span<const uint8_t> data = Bytes(c.data);
  // A piece of 1 puts a cut between any two bytes, so also inside the length, the key and the
  // value. A piece of 512 takes short rows whole but still cuts the long paths and the comment of
  // 100000 bytes.
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{512}}) {
    SCOPED_TRACE(piece);
    // Settings and parser are new for each piece size, so nothing from one round can make the next
    // one pass. The settings are declared first, so they outlive the parser that fills them.
    PaxSettings settings;
    PaxRecordParser parser(settings);
    // The last piece is shortened to what is left. With no data the loop does not run at all, and
    // Finish alone must then report kOk.
    for (size_t at = 0; at < data.size(); at += piece)
      parser.Feed(data.subspan(at, std::min(piece, data.size() - at)));
    // Finish has to come after the last piece, because only then is it known that a record was
    // left open, as with "12 path=abcd", which ends without its newline.
    EXPECT_EQ(parser.Finish(), c.result);
    ExpectSettings(c, settings);
  }
}

constexpr PaxParseResult kOk = PaxParseResult::kOk;
constexpr PaxParseResult kBadRecord = PaxParseResult::kBadRecord;
constexpr PaxParseResult kBadValue = PaxParseResult::kBadValue;

// The rows with std::string and an explicit count hold zero bytes, which a plain literal would end
// at. PaxRecord writes the records whose length is not itself under test, and the rows about
// framing spell the length out by hand. The two number rows stand on either side of one limit:
// kPaxNumberRoom - 1 zeros and a 1 are accepted as 1, and one more zero makes it kBadValue.
INSTANTIATE_TEST_SUITE_P(
    Records, PaxRecordsTest,
    ::testing::Values(
        RecordCase{"no records", "", kOk}, RecordCase{"path", "14 path=a/b/c\n", kOk, "a/b/c"},
        RecordCase{"a value holding '=', a newline and a zero byte, which ends the text",
                   std::string("16 path=a=b\nc\0d\n", 16), kOk, "a=b\nc"},
        RecordCase{"leading zeros in the length", "0014 path=abc\n", kOk, "abc"},
        RecordCase{"size", "17 size=12345678\n", kOk, std::nullopt, 12345678},
        RecordCase{"size 2^63 - 1", PaxRecord("size", "9223372036854775807"), kOk, std::nullopt,
                   INT64_MAX},
        RecordCase{"mtime", "20 mtime=1700000000\n", kOk, std::nullopt, std::nullopt, 1700000000},
        RecordCase{"mtime with a fraction", PaxRecord("mtime", "1700000000.999999999"), kOk,
                   std::nullopt, std::nullopt, 1700000000},
        RecordCase{"negative mtime", PaxRecord("mtime", "-86400"), kOk, std::nullopt, std::nullopt,
                   -86400},
        RecordCase{"negative mtime with a fraction lies in the second before",
                   PaxRecord("mtime", "-1.5"), kOk, std::nullopt, std::nullopt, -2},
        RecordCase{"negative mtime with a zero fraction", PaxRecord("mtime", "-7.000"), kOk,
                   std::nullopt, std::nullopt, -7},
        RecordCase{"mtime -2^63", PaxRecord("mtime", "-9223372036854775808"), kOk, std::nullopt,
                   std::nullopt, INT64_MIN},
        RecordCase{"other keys are skipped",
                   PaxRecord("atime", "junk") + PaxRecord("GNU.sparse.size", "x") +
                       PaxRecord("SCHILY.xattr.a", "b") + PaxRecord("comment", "hello"),
                   kOk},
        RecordCase{"a later record wins", PaxRecord("path", "first") + PaxRecord("path", "second"),
                   kOk, "second"},
        RecordCase{"a path cut to 1023 bytes", PaxRecord("path", std::string(2000, 'p')), kOk,
                   std::string(1023, 'p'), std::nullopt, std::nullopt, false},
        RecordCase{"a path of 1023 bytes fits", PaxRecord("path", std::string(1023, 'p')), kOk,
                   std::string(1023, 'p')},
        RecordCase{"a path of 1024 bytes does not", PaxRecord("path", std::string(1024, 'p')), kOk,
                   std::string(1023, 'p'), std::nullopt, std::nullopt, false},
        RecordCase{"a later path that fits replaces one that did not",
                   PaxRecord("path", std::string(1024, 'p')) + PaxRecord("path", "short"), kOk,
                   "short"},
        RecordCase{"keys compare whole", PaxRecord("paths", "x") + PaxRecord("Size", "x"), kOk},
        RecordCase{"length one too long", "13 path=abc\n", kBadRecord},
        RecordCase{"length one too short", "11 path=abc\n", kBadRecord},
        RecordCase{"length past the data", "12 path=abc\n" + std::string("99 path=x\n"), kBadRecord,
                   "abc"},
        RecordCase{"length overflows", "99999999999999999999999 path=x\n", kBadRecord},
        RecordCase{"no length", " path=abc\n", kBadRecord},
        RecordCase{"no space after the length", "11path=abc\n", kBadRecord},
        RecordCase{"length zero", "0 ", kBadRecord},
        RecordCase{"length too small to hold a record", "3 \n", kBadRecord},
        RecordCase{"missing '='", "11 pathabc\n", kBadRecord},
        RecordCase{"empty key", "9 =value\n", kBadRecord},
        RecordCase{"missing newline", "12 path=abcd", kBadRecord},
        RecordCase{"trailing zero bytes", "12 path=abc\n" + std::string(8, '\0'), kBadRecord,
                   "abc"},
        RecordCase{"non-decimal size", PaxRecord("size", "12a"), kBadValue},
        RecordCase{"hexadecimal size", PaxRecord("size", "0x10"), kBadValue},
        RecordCase{"negative size", PaxRecord("size", "-1"), kBadValue},
        RecordCase{"size with a fraction", PaxRecord("size", "1.5"), kBadValue},
        RecordCase{"size 2^63", PaxRecord("size", "9223372036854775808"), kBadValue},
        RecordCase{"mtime with a bare '.'", PaxRecord("mtime", "12."), kBadValue},
        RecordCase{"mtime with a letter in the fraction", PaxRecord("mtime", "12.5x"), kBadValue},
        RecordCase{"mtime of a bare '-'", PaxRecord("mtime", "-"), kBadValue},
        RecordCase{"mtime with a '+'", PaxRecord("mtime", "+5"), kBadValue},
        RecordCase{"mtime 2^63", PaxRecord("mtime", "9223372036854775808"), kBadValue},
        RecordCase{"mtime below -2^63", PaxRecord("mtime", "-9223372036854775808.5"), kBadValue},
        RecordCase{"a bad record behind a good one", PaxRecord("path", "ok") + "5 x\n", kBadRecord,
                   "ok"},
        RecordCase{"a record behind broken framing is not taken",
                   "11 pathabc\n" + PaxRecord("path", "later"), kBadRecord},
        RecordCase{"a bad value costs only its record",
                   PaxRecord("mtime", "5") + PaxRecord("size", "x") + PaxRecord("path", "after"),
                   kBadValue, "after", std::nullopt, 5},
        RecordCase{"a bad value leaves an earlier valid one",
                   PaxRecord("size", "7") + PaxRecord("size", "7x"), kBadValue, std::nullopt, 7},
        RecordCase{"a number longer than any valid one",
                   PaxRecord("size", std::string(kPaxNumberRoom, '0') + "1"), kBadValue},
        RecordCase{"a number as long as the room",
                   PaxRecord("size", std::string(kPaxNumberRoom - 1, '0') + "1"), kOk, std::nullopt,
                   1},
        RecordCase{"a key longer than the room is no honoured key",
                   PaxRecord(std::string(kPaxKeyRoom, 'k') + "path", "x") +
                       PaxRecord("path" + std::string(kPaxKeyRoom, ' '), "y"),
                   kOk},
        RecordCase{"a comment of 100000 bytes between two paths",
                   PaxRecord("path", "one") + PaxRecord("comment", std::string(100000, '\n')) +
                       PaxRecord("path", "two"),
                   kOk, "two"}),
    testing::CaseName{});

TEST(PaxRecords, AnEmptyValueDeletesTheKey) {
  PaxSettings settings;
  // The empty path comes after a set one and must win over it. An empty size is a deletion and not
  // a malformed number, so the result is still kOk.
  ASSERT_EQ(
      ParsePaxRecords(Bytes(PaxRecord("path", "x") + PaxRecord("path", "") + PaxRecord("size", "")),
                      settings),
      kOk);
  EXPECT_EQ(settings.path.state, PaxState::kDeleted);
  EXPECT_EQ(settings.size.state, PaxState::kDeleted);
  EXPECT_EQ(settings.mtime.state, PaxState::kAbsent);
}

// --- Global records and what applies to an entry ------------------------------------------

PaxSettings Parsed(const std::string& records) {
  PaxSettings settings;
  // EXPECT and not ASSERT, since gtest allows ASSERT only in functions that return void. After a
  // failure the caller goes on with whatever was parsed.
  EXPECT_EQ(ParsePaxRecords(Bytes(records), settings), kOk) << records;
  return settings;
}

TEST(PaxRecords, ALaterGlobalHeaderReplacesOrDeletesOnlyTheKeysItNames) {
  PaxSettings globals;
  globals.ReplaceGlobals(
      Parsed(PaxRecord("path", "g1") + PaxRecord("mtime", "100") + PaxRecord("linkpath", "l1")));
  // The second header names path and mtime only, so linkpath must keep its value from the first.
  globals.ReplaceGlobals(Parsed(PaxRecord("path", "g2") + PaxRecord("mtime", "")));
  EXPECT_STREQ(globals.path.value, "g2");
  // Among the globals a deletion leaves the key absent, not kDeleted: there is nothing further out
  // for it to hide.
  EXPECT_EQ(globals.mtime.state, PaxState::kAbsent);
  EXPECT_STREQ(globals.linkpath.value, "l1");
  EXPECT_EQ(globals.size.state, PaxState::kAbsent);
}

// The entry's own state decides first. If it is set, its value is used; if it is absent, the
// global one is; if it is deleted, the answer is null even though a global value exists. Null
// tells the caller to use the field of the plain header.
TEST(PaxRecords, AnEntrysOwnRecordWinsAndAnEmptyOneFallsBackToTheHeader) {
  const PaxSettings globals = Parsed(PaxRecord("path", "global") + PaxRecord("size", "5"));
  const PaxSettings none;
  const PaxSettings own = Parsed(PaxRecord("path", "own"));
  const PaxSettings deleted = Parsed(PaxRecord("path", "") + PaxRecord("size", ""));

  // Stops the test here if the pointer is null, because the next line reads through it.
  ASSERT_NE(EffectiveText(none.path, globals.path), nullptr);
  EXPECT_STREQ(EffectiveText(none.path, globals.path)->value, "global");
  ASSERT_NE(EffectiveText(own.path, globals.path), nullptr);
  EXPECT_STREQ(EffectiveText(own.path, globals.path)->value, "own");
  EXPECT_EQ(EffectiveText(deleted.path, globals.path), nullptr);
  EXPECT_EQ(EffectiveText(none.linkpath, globals.linkpath), nullptr);
  ASSERT_NE(EffectiveNumber(own.size, globals.size), nullptr);
  EXPECT_EQ(*EffectiveNumber(own.size, globals.size), 5);
  EXPECT_EQ(EffectiveNumber(deleted.size, globals.size), nullptr);
}

// Names count as bytes when the charset that applies is set to anything but the UTF-8 one, so an
// unknown charset gives true as well. With no charset in force, or a deleted one, the answer is
// false.
TEST(PaxRecords, HdrcharsetMarksNamesAsBytesByTheSameRuleAsTheOtherKeys) {
  struct Row {
    const char* what;
    std::string global;
    std::string local;
    bool binary;
  };
  const std::string kBinary = PaxRecord("hdrcharset", "BINARY");
  const std::string kUtf8 = PaxRecord("hdrcharset", "ISO-IR 10646 2000 UTF-8");
  const Row rows[] = {
      {"no record anywhere", "", PaxRecord("path", "p"), false},
      {"the entry's own BINARY", "", kBinary, true},
      {"the entry's own UTF-8", "", kUtf8, false},
      {"an unknown charset is no UTF-8", "", PaxRecord("hdrcharset", "ISO-8859-1"), true},
      {"a global BINARY applies", kBinary, PaxRecord("path", "p"), true},
      {"the entry's own UTF-8 wins over a global BINARY", kBinary, kUtf8, false},
      {"the entry's own BINARY wins over a global UTF-8", kUtf8, kBinary, true},
      {"an empty record deletes a global BINARY", kBinary, PaxRecord("hdrcharset", ""), false},
  };
  for (const Row& row : rows) {
    PaxSettings globals;
    // An empty string parses to no records, which leaves the globals as they were, so those rows
    // test the entry's own record alone.
    globals.ReplaceGlobals(Parsed(row.global));
    const PaxSettings local = Parsed(row.local);
    EXPECT_EQ(NamesAreBinary(local.hdrcharset, globals.hdrcharset), row.binary) << row.what;
  }
  // A later global header replaces or deletes the charset as it does any key.
  PaxSettings globals = Parsed(kBinary);
  globals.ReplaceGlobals(Parsed(PaxRecord("hdrcharset", "")));
  // The default PaxCharset stands for an entry without such a record, so the answer depends on the
  // globals alone.
  EXPECT_FALSE(NamesAreBinary(PaxCharset(), globals.hdrcharset));
}

}  // namespace
}  // namespace gzfmt::tar
