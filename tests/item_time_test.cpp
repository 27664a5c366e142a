#include "plugin/item_time.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace gzfmt::plugin {
namespace {

constexpr platform::FileTime kTick = platform::kTicksPerSecond;
constexpr platform::FileTime kDay = 86400 * kTick;

struct ClampCase {
  const char* what;
  platform::FileTime utc;
  uint32_t packed;
};

class ItemDosDateTimeTest : public ::testing::TestWithParam<ClampCase> {};

// Outside the DOS range the nearest DOS time stands in, whatever the local zone: a day
// away from either end is beyond any zone's offset.
TEST_P(ItemDosDateTimeTest, TakesTheNearestDosTimeOutsideTheRange) {
  EXPECT_EQ(ItemDosDateTime(GetParam().utc), GetParam().packed);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ItemDosDateTimeTest,
    ::testing::Values(ClampCase{"year_1601", 0, 0x00210000},
                      ClampCase{"day_before_1980",
                                platform::kUnixEpochAsFileTime + 315532800 * kTick - kDay,
                                0x00210000},
                      ClampCase{"day_after_2107",
                                platform::kUnixEpochAsFileTime + 4354819200 * kTick + kDay,
                                0xFF9FBF7D},
                      ClampCase{"far_future", ~platform::FileTime{0} / 2, 0xFF9FBF7D}),
    testing::CaseName{});

}  // namespace
}  // namespace gzfmt::plugin
