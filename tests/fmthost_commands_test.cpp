// How the commands combine what happened to several archives.
#include "fmthost/commands.h"

#include <gtest/gtest.h>

namespace fmthost {
namespace {

// Both statuses go in as a pair and worst is what must come out whichever is passed first.
struct WorstCase {
  const char* what;
  int a;
  int b;
  int worst;
};

// Read together, the rows rank success lowest, then not a regular file, not an archive, errors and
// interrupted. kExitUsage meets only kExitInterrupted, so its rank among the others is not pinned
// here.
const WorstCase kWorstCases[] = {
    {"two successes", kExitSuccess, kExitSuccess, kExitSuccess},
    {"any failure outranks success", kExitSuccess, kExitNotRegularFile, kExitNotRegularFile},
    {"not an archive outranks not a regular file", kExitNotRegularFile, kExitNotArchive,
     kExitNotArchive},
    {"errors outrank not an archive", kExitErrors, kExitNotArchive, kExitErrors},
    {"interrupted outranks errors", kExitErrors, kExitInterrupted, kExitInterrupted},
    {"interrupted outranks everything", kExitInterrupted, kExitUsage, kExitInterrupted},
};

class WorstExitStatusTest : public ::testing::TestWithParam<WorstCase> {};

TEST_P(WorstExitStatusTest, TakesTheHigherPriorityInEitherOrder) {
  const WorstCase& c = GetParam();
  EXPECT_EQ(WorstExitStatus(c.a, c.b), c.worst) << c.what;
  // Swapping the arguments catches a merge that simply keeps its last one.
  EXPECT_EQ(WorstExitStatus(c.b, c.a), c.worst) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, WorstExitStatusTest, ::testing::ValuesIn(kWorstCases));

}  // namespace
}  // namespace fmthost
