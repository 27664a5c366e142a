/*
 * Checks the two steps that follow a tar entry: ListResultOf turns its result into the host's list
 * number, and ReportFailedListing turns that number into at most one error call on the fake host.
 */
#include "plugin/list_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host.h"

namespace gzfmt::plugin {
namespace {

struct EntryCase {
  const char* what;
  tar::EntryResult entry;
  int32_t listed;                    // what the host is given
  std::vector<std::string> reports;  // what an extraction reports for it
};

class ListResultTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ListResultTest, GivesTheHostItsNumberAndReportsAFailureOnce) {
  const EntryCase& row = GetParam();
  testing::FakeHost fake;
  host::Host host;
  host.CopyServices(fake.Table());
  const int32_t listed = ListResultOf(row.entry);
  EXPECT_EQ(listed, row.listed);
  // The number just computed is passed on, not the expected one, so each row tests both steps as a
  // chain.
  ReportFailedListing(host, listed, "request");
  EXPECT_EQ(fake.CallsWithoutDataTraffic(), row.reports);
}

// A bad header becomes 2 and error 4 with a null name, so "request" is dropped; a read error
// becomes 4 and error 6, which does carry it.
const EntryCase kCases[] = {
    {"entry", tar::EntryResult::kEntry, 1, {}},
    {"end", tar::EntryResult::kEnd, 0, {}},
    {"bad_header", tar::EntryResult::kBadHeader, 2, {"ShowError(4,null)"}},
    {"read_error", tar::EntryResult::kReadError, 4, {"ShowError(6,request)"}},
};
INSTANTIATE_TEST_SUITE_P(Rows, ListResultTest, ::testing::ValuesIn(kCases), testing::CaseName{});

// List result 3 is never produced, and would be reported as bad data, as 2 is.
TEST(ListResult, TheSecondBadDataNumberIsReportedAsBadData) {
  testing::FakeHost fake;
  host::Host host;
  host.CopyServices(fake.Table());
  ReportFailedListing(host, host::kListBadDataToo, "request");
  EXPECT_EQ(fake.Errors(), std::vector<std::string>{"ShowError(4,null)"});
}

}  // namespace
}  // namespace gzfmt::plugin
