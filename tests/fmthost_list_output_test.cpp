// The text of `fmthost list`.
#include "fmthost/list_output.h"

#include <gtest/gtest.h>

#include <string>

#include "fmthost/times.h"

namespace fmthost {
namespace {

ListedItem Item(const char* name, uint64_t size, uint64_t packed, bool directory) {
  ListedItem item;
  item.name = name;
  item.size = size;
  item.packed_size = packed;
  // The count of seconds is turned into file-time ticks and moved to that clock's epoch; it stands
  // for 2024-02-29 13:45:31 UTC. The ULL suffix keeps the product in 64 bits.
  item.time = kUnixEpochAsFileTime + 1709214331ULL * kFileTimeTicksPerSecond;
  item.directory = directory;
  return item;
}

TEST(ListOutput, ARowShowsTimeSizesAndName) {
  // With local false the time is printed in UTC, so the expected row does not depend on the time
  // zone of the machine.
  const std::string row = ListRow(Item("notes.txt", 1234, 567, false), /*local=*/false);
  EXPECT_EQ(row, "2024-02-29 13:45:31            1234             567     notes.txt\n");
}

TEST(ListOutput, ATarEntryHasNoPackedSizeAndDirectoriesAreMarked) {
  // An unknown packed size prints as '-', while a real size of zero prints as 0.
  const std::string row = ListRow(Item("dir", 0, kUnknownPackedSize, true), /*local=*/false);
  EXPECT_EQ(row, "2024-02-29 13:45:31               0               -  d  dir\n");
}

// The plug-in lists names with the system's separators; on Linux a '\' is part of a name
// and shows escaped.
TEST(ListOutput, NamesAreShownAsTheSystemReadsThem) {
  const std::string row = ListRow(Item("a\\b/c", 1, kUnknownPackedSize, false), false);
#if defined(_WIN32)
  EXPECT_NE(row.find(" a\\b/c\n"), std::string::npos) << row;
#else
  EXPECT_NE(row.find(" a\\\\b/c\n"), std::string::npos) << row;
#endif
}

TEST(ListOutput, TheHeaderNamesTheColumnsAboveARule) {
  const std::string header = ListHeader();
  const size_t newline = header.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string titles = header.substr(0, newline);
  for (const char* title : {"Modified", "Size", "Packed", "Name"})
    EXPECT_NE(titles.find(title), std::string::npos) << title;
  // 19 is the width of a time such as "2024-02-29 13:45:31".
  EXPECT_EQ(header.substr(newline + 1, 19), std::string(19, '-'));
  // The rule is as wide as a row up to the name column.
  const std::string row = ListRow(Item("x", 1, 1, false), false);
  EXPECT_EQ(header.rfind("----\n"), header.size() - 5);
  // The last four dashes lie under "Name", so their start, counted from the beginning of the rule,
  // must be the column where a name begins: 19 + 16 + 16 + 5 = 56, which makes the rule 60
  // characters long.
  EXPECT_EQ(row.find(" x\n") + 1, header.size() - 5 - (newline + 1));
}

TEST(ListOutput, SummaryOfATarArchive) {
  ListingOutcome outcome;
  outcome.items = 3;
  outcome.total_size = 4096;
  outcome.format = "TAR+GZIP";
  const std::string summary = ListSummary(outcome);
  EXPECT_NE(summary.find("3 items, 4096 bytes, TAR+GZIP\n"), std::string::npos) << summary;
  // The details line appears only with has_details, which is left at its default here.
  EXPECT_EQ(summary.find("made on"), std::string::npos) << summary;
}

TEST(ListOutput, SummaryOfAPlainGzipShowsItsDetails) {
  ListingOutcome outcome;
  outcome.items = 1;
  outcome.total_size = 1;
  outcome.format = "GZIP";
  outcome.has_details = true;
  outcome.details.os_name = "UNIX";
  outcome.details.comment = true;
  const std::string summary = ListSummary(outcome);
  // A count of one takes the singular, for items and for bytes.
  EXPECT_NE(summary.find("1 item, 1 byte, GZIP\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("made on UNIX, comment: yes, encrypted: no\n"), std::string::npos)
      << summary;
  // An empty system name is still reported, as "unknown", instead of leaving a gap in the line.
  outcome.details.os_name.clear();
  EXPECT_NE(ListSummary(outcome).find("made on unknown"), std::string::npos);
}

}  // namespace
}  // namespace fmthost
