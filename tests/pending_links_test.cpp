/*
 * Checks the list of links kept for later, which is stored as one run of characters, and the
 * reader that walks it. Append adds a record or returns false at the size limit, Records gives the
 * whole run, and PendingLinkReader takes it apart again in the same order.
 */
#include "plugin/pending_links.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace gzfmt::plugin {
namespace {

std::vector<std::pair<std::string, std::string>> ReadAll(std::span<const char> records) {
  std::vector<std::pair<std::string, std::string>> links;
  PendingLinkReader reader(records);
  PendingLink link;
  while (reader.Next(&link))
    links.emplace_back(link.target, link.link_path);
  return links;
}

TEST(PendingLinks, KeepsRecordsInOrderAsFlagTargetZeroPathZero) {
  PendingLinks links;
  EXPECT_TRUE(links.Empty());
  ASSERT_TRUE(links.Append("a/f", "d\\h"));
  ASSERT_TRUE(links.Append("", "x"));
  ASSERT_TRUE(links.Append("t", "l"));
  const std::span<const char> records = links.Records();
  // The count is given because the text holds zeros. The records take 9, 4 and 5 bytes, 18
  // together, and the empty target of the second is just its zero.
  EXPECT_EQ(std::string(records.data(), records.size()),
            std::string("Wa/f\0d\\h\0W\0x\0Wt\0l\0", 18));
  EXPECT_EQ(ReadAll(records), (std::vector<std::pair<std::string, std::string>>{
                                  {"a/f", "d\\h"}, {"", "x"}, {"t", "l"}}));
  links.Release();
  EXPECT_TRUE(links.Empty());
  EXPECT_TRUE(ReadAll(links.Records()).empty());
}

TEST(PendingLinks, StopsGrowingAtItsLimitAndKeepsWhatItHas) {
  PendingLinks links;
  const std::string name(1000, 'n');
  size_t kept = 0;
  while (links.Append(name.c_str(), name.c_str()))
    ++kept;
  // One record here takes a flag byte and two names of 1000 characters with a zero each: 1 + 1001
  // + 1001 = 2003. A refused Append leaves the list usable, so the 5 bytes of the small record
  // below still go in.
  EXPECT_EQ(kept, PendingLinks::kMaxBytes / 2003);
  EXPECT_LE(links.Records().size(), PendingLinks::kMaxBytes);
  EXPECT_TRUE(links.Append("a", "b")) << "a small record still fits";
  EXPECT_EQ(ReadAll(links.Records()).size(), kept + 1);
}

TEST(PendingLinkReader, ARecordCutShortEndsTheWalk) {
  // The second record's path has no closing zero, so it is dropped whole and the reader stops.
  const char records[] = {'W', 't', '\0', 'l', '\0', 'W', 'c', 'u', 't', '\0', 'n', 'o'};
  EXPECT_EQ(ReadAll(records), (std::vector<std::pair<std::string, std::string>>{{"t", "l"}}));
  const char flag_alone[] = {'W', 't', '\0', 'l', '\0', 'W'};
  EXPECT_EQ(ReadAll(flag_alone), (std::vector<std::pair<std::string, std::string>>{{"t", "l"}}));
}

TEST(PendingLinks, TellsATargetCutToTheRoomOfANameFromAWholeOne) {
  PendingLinks links;
  ASSERT_TRUE(links.Append("whole", "a"));
  // The flag travels with its own record: the ones before and after must still read as whole.
  ASSERT_TRUE(links.Append("cut", "b", /*target_whole=*/false));
  ASSERT_TRUE(links.Append("whole again", "c", /*target_whole=*/true));
  PendingLinkReader reader(links.Records());
  std::vector<std::pair<std::string, bool>> read;
  PendingLink link;
  while (reader.Next(&link))
    read.emplace_back(std::string(link.target) + " " + link.link_path, link.target_whole);
  EXPECT_EQ(read, (std::vector<std::pair<std::string, bool>>{
                      {"whole a", true}, {"cut b", false}, {"whole again c", true}}));
}

}  // namespace
}  // namespace gzfmt::plugin
