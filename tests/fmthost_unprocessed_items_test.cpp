// The host's check that a test or an extraction processed something of what its listing
// selected.
#include "fmthost/unprocessed_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/system_names.h"

namespace fmthost {
namespace {

// Names as a tar listing gives them, with the system's separators.
const std::vector<std::string> kListing = {
    "tree",
    gzfmt::testing::RecordName("tree/dir"),
    gzfmt::testing::RecordName("tree/dir/a.txt"),
    gzfmt::testing::RecordName("tree/dir/b.txt"),
    gzfmt::testing::RecordName("tree/notes.txt"),
};

struct SelectedCase {
  const char* what;
  std::vector<std::string> patterns;
  // The expected count out of the five names in kListing.
  size_t selected;
};

// "tree/dir" takes the directory itself and its two files, but neither its parent nor notes.txt.
// "*.txt" matches at whatever depth, so it takes a.txt, b.txt and notes.txt.
const SelectedCase kSelectedCases[] = {
    {"no pattern selects every item", {}, 5},
    {"a directory selects what lies under it", {"tree/dir"}, 3},
    {"a wildcard selects what it matches", {"*.txt"}, 3},
    {"an item selected by two patterns counts once", {"tree/dir/a.txt", "*a.txt"}, 1},
    {"a pattern that matches nothing selects nothing", {"missing"}, 0},
};

TEST(UnprocessedItemsTest, CountsTheItemsTheSelectionTakes) {
  for (const SelectedCase& c : kSelectedCases) {
    // A new check for each row, because the count builds up with every call of Listed.
    UnprocessedItemsCheck check(c.patterns);
    for (const std::string& name : kListing)
      check.Listed(name);
    EXPECT_EQ(check.Selected(), c.selected) << c.what;
  }
}

struct ComplaintCase {
  const char* what;
  // At most 5, since it indexes kListing.
  size_t listed;  // how many items of the listing are shown to the check
  size_t announced;
  int errors;
  const char* complaint;  // null: none
};

// A complaint needs all three: something selected, nothing announced and no error. One announced
// item out of five is enough for silence, although four went unmentioned. A single selected item
// has its own wording.
const ComplaintCase kComplaintCases[] = {
    {"nothing announced, no error", 5, 0, 0,
     "a.tgz: the plug-in processed none of the 5 selected items"},
    {"one item, not announced", 1, 0, 0,
     "a.tgz: the plug-in did not process the one selected item"},
    {"an item was announced", 5, 1, 0, nullptr},
    {"an error explains it", 5, 0, 1, nullptr},
    {"nothing was selected", 0, 0, 0, nullptr},
};

TEST(UnprocessedItemsTest, ComplainsOnlyWhenSelectedItemsWentUnmentioned) {
  for (const ComplaintCase& c : kComplaintCases) {
    // With no patterns every listed item is selected, so the row's listed count is also the
    // selected count.
    UnprocessedItemsCheck check({});
    for (size_t i = 0; i < c.listed; ++i)
      check.Listed(kListing[i]);
    const auto complaint = check.Complaint("a.tgz", c.announced, c.errors);
    // A null text in the row means no complaint may come back; value_or keeps the failure message
    // valid in either case.
    if (c.complaint == nullptr)
      EXPECT_FALSE(complaint.has_value()) << c.what << ": " << complaint.value_or("");
    else
      EXPECT_EQ(complaint.value_or("(none)"), c.complaint) << c.what;
  }
}

}  // namespace
}  // namespace fmthost
