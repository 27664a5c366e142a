#include "plugin/pending_directories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/system_names.h"

namespace gzfmt::plugin {
namespace {

// A path written with '/', as this system's records carry it.
std::string R(const char* with_slashes) {
  return testing::RecordName(with_slashes);
}

// The records as "PATH TIME BITS", in the list's current order.
std::vector<std::string> Listed(const PendingDirectories& directories) {
  std::vector<std::string> listed;
  for (size_t i = 0; i < directories.Count(); ++i) {
    const PendingDirectory directory = directories.At(i);
    listed.push_back(std::string(directory.path) + " " + std::to_string(directory.dos_time) + " " +
                     std::to_string(directory.bits));
  }
  return listed;
}

TEST(PendingDirectories, OrdersDeepestFirstAndKeepsArchiveOrderAmongEqualDepths) {
  PendingDirectories directories;
  EXPECT_TRUE(directories.Empty());
  ASSERT_TRUE(directories.Append("a", 1, 0755));
  ASSERT_TRUE(directories.Append(R("a/b/c").c_str(), 2, 0700));
  ASSERT_TRUE(directories.Append("x", 3, 0555));
  ASSERT_TRUE(directories.Append(R("a/b").c_str(), 4, 0750));
  // The same directory again, later in the archive: stamped after the first, it wins.
  ASSERT_TRUE(directories.Append("a", 5, 0705));
  // Components that lead nowhere do not count: this stands beside "a\\b\\c" in depth.
  ASSERT_TRUE(directories.Append("./q/./r//s/", 6, 0777));
  EXPECT_EQ(Listed(directories),
            (std::vector<std::string>{"a 1 493", R("a/b/c 2 448"), "x 3 365", R("a/b 4 488"),
                                      "a 5 453", "./q/./r//s/ 6 511"}));
  directories.OrderDeepestFirst();
  EXPECT_EQ(Listed(directories),
            (std::vector<std::string>{R("a/b/c 2 448"), "./q/./r//s/ 6 511", R("a/b 4 488"),
                                      "a 1 493", "x 3 365", "a 5 453"}));
  directories.Release();
  EXPECT_TRUE(directories.Empty());
  EXPECT_EQ(directories.Count(), 0u);
}

TEST(PendingDirectories, KeepsOnlyTheRwxBitsAndNeverTheDestinationItself) {
  PendingDirectories directories;
  ASSERT_TRUE(directories.Append("d", 7, 07777));
  // The destination is the host's: these are taken and not kept.
  for (const std::string& destination : std::vector<std::string>{".", "./", R("./."), "", "//"})
    EXPECT_TRUE(directories.Append(destination.c_str(), 8, 0700)) << destination;
  EXPECT_EQ(Listed(directories), (std::vector<std::string>{"d 7 511"}));
}

TEST(PendingDirectories, StopsGrowingAtItsLimitAndKeepsWhatItHas) {
  // Each record costs its 8 bytes of fields, the name and its zero, and 4 of index.
  const std::string name(87, 'n');
  constexpr size_t kRecordCost = 8 + 88 + 4;
  PendingDirectories directories(10 * kRecordCost + 50);
  size_t kept = 0;
  while (directories.Append(name.c_str(), 0, 0755))
    ++kept;
  EXPECT_EQ(kept, 10u);
  EXPECT_TRUE(directories.Append("a", 0, 0755)) << "a small record still fits";
  EXPECT_EQ(directories.Count(), 11u);
  EXPECT_EQ(std::string(directories.At(9).path), name);
}

TEST(PendingDirectories, TheDefaultLimitHoldsAHugeArchivesWorthAndNoMore) {
  PendingDirectories directories;
  const std::string name(1000, 'n');
  size_t kept = 0;
  while (directories.Append(name.c_str(), 0, 0755))
    ++kept;
  EXPECT_EQ(kept, PendingDirectories::kMaxBytes / (8 + 1001 + 4));
}

}  // namespace
}  // namespace gzfmt::plugin
