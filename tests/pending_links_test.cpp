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
  const char* target = nullptr;
  const char* link_path = nullptr;
  while (reader.Next(&target, &link_path))
    links.emplace_back(target, link_path);
  return links;
}

TEST(PendingLinks, KeepsRecordsInOrderAsTargetZeroPathZero) {
  PendingLinks links;
  EXPECT_TRUE(links.Empty());
  ASSERT_TRUE(links.Append("a/f", "d\\h"));
  ASSERT_TRUE(links.Append("", "x"));
  ASSERT_TRUE(links.Append("t", "l"));
  const std::span<const char> records = links.Records();
  EXPECT_EQ(std::string(records.data(), records.size()), std::string("a/f\0d\\h\0\0x\0t\0l\0", 15));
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
  EXPECT_EQ(kept, PendingLinks::kMaxBytes / 2002);
  EXPECT_LE(links.Records().size(), PendingLinks::kMaxBytes);
  EXPECT_TRUE(links.Append("a", "b")) << "a small record still fits";
  EXPECT_EQ(ReadAll(links.Records()).size(), kept + 1);
}

TEST(PendingLinkReader, ARecordCutShortEndsTheWalk) {
  const char records[] = {'t', '\0', 'l', '\0', 'c', 'u', 't', '\0', 'n', 'o'};
  EXPECT_EQ(ReadAll(records), (std::vector<std::pair<std::string, std::string>>{{"t", "l"}}));
}

}  // namespace
}  // namespace gzfmt::plugin
