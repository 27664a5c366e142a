// The progress bar: its arithmetic and its text. Drawing is rate-limited by a clock,
// which these tests do not depend on.
#include "fmthost/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fmthost {
namespace {

struct PercentCase {
  const char* what;
  uint64_t position;
  uint64_t size;
  unsigned percent;
};

// Rounding down keeps 99 for 999 of 1000, so 100 stands for the end alone. A size of 0 gives 0
// instead of a division by zero. In the last row position * 100 would not fit in 64 bits, yet the
// answer must still be 50.
const PercentCase kPercentCases[] = {
    {"start", 0, 1000, 0},
    {"rounds down", 999, 1000, 99},
    {"end", 1000, 1000, 100},
    {"past the end is the end", 1500, 1000, 100},
    {"unknown size", 10, 0, 0},
    {"large archive", 3ULL << 40, 4ULL << 40, 75},
    {"huge values do not overflow", (1ULL << 63) + 5, ~0ULL, 50},
};

class PercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, IsAWholePercentOfTheArchive) {
  const PercentCase& c = GetParam();
  EXPECT_EQ(ProgressBar::Percent(c.position, c.size), c.percent) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, PercentTest, ::testing::ValuesIn(kPercentCases));

TEST(ProgressBar, RendersLabelPercentAndBar) {
  // The number is right-aligned in three columns, hence two spaces before 50 and one before 100.
  // Half of width 10 fills 5 cells. An empty label also drops its separating space, and 250 is
  // drawn as 100.
  EXPECT_EQ(ProgressBar::Render("testing", 50, 10), "testing  50% [#####.....]");
  EXPECT_EQ(ProgressBar::Render("", 0, 4), "  0% [....]");
  EXPECT_EQ(ProgressBar::Render("x", 100, 4), "x 100% [####]");
  EXPECT_EQ(ProgressBar::Render("x", 250, 4), "x 100% [####]");
}

TEST(ProgressBar, ADisabledBarWritesNothing) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    // The inner scope destroys the bar before the stream position is read, so output from its
    // destructor would count too.
    ProgressBar bar(stream, /*enabled=*/false);
    bar.Start("testing");
    for (uint64_t position = 0; position <= 100; ++position)
      bar.Update(position, 100);
    bar.Clear();
  }
  EXPECT_EQ(std::ftell(stream), 0L);
  std::fclose(stream);
}

}  // namespace
}  // namespace fmthost
