/*
 * Builds the listing's text as strings and prints nothing itself. The header, the item rows and
 * the rule all pass through one formatter, which keeps their columns aligned, and the summary
 * words totals already gathered in the outcome.
 */
#include "fmthost/list_output.h"

#include <cstdio>

#include "fmthost/display_text.h"
#include "fmthost/times.h"

namespace fmthost {
namespace {

// The widths are minimums: a longer value is not cut but pushes the rest of its row to the right.
// Rule() repeats 19 and 14 as dash counts, so they must change together.
constexpr const char* kRowFormat = "%-19s  %14s  %14s  %1s  %s\n";

std::string Row(const std::string& time, const std::string& size, const std::string& packed,
                const std::string& kind, const std::string& name) {
  // The first call only measures. The extra character makes room for the terminator that snprintf
  // writes, and pop_back removes it again.
  const int length = std::snprintf(nullptr, 0, kRowFormat, time.c_str(), size.c_str(),
                                   packed.c_str(), kind.c_str(), name.c_str());
  std::string row(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(row.data(), row.size(), kRowFormat, time.c_str(), size.c_str(), packed.c_str(),
                kind.c_str(), name.c_str());
  row.pop_back();
  return row;
}

std::string Rule() {
  return Row(std::string(19, '-'), std::string(14, '-'), std::string(14, '-'), "-", "----");
}

std::string YesNo(bool value) {
  return value ? "yes" : "no";
}

}  // namespace

std::string ListHeader() {
  return Row("Modified", "Size", "Packed", "", "Name") + Rule();
}

std::string ListRow(const ListedItem& item, bool local) {
  const std::string packed =
      item.packed_size == kUnknownPackedSize ? "-" : std::to_string(item.packed_size);
  return Row(FormatFileTime(item.time, local), std::to_string(item.size), packed,
             item.directory ? "d" : "", DisplayName(item.name));
}

std::string ListSummary(const ListingOutcome& outcome) {
  std::string summary = Rule();
  // Only exactly one is singular: "1 item, 1 byte", but "0 items, 0 bytes".
  summary += std::to_string(outcome.items) + (outcome.items == 1 ? " item, " : " items, ") +
             std::to_string(outcome.total_size) + (outcome.total_size == 1 ? " byte" : " bytes");
  if (!outcome.format.empty())
    summary += ", " + outcome.format;
  summary += '\n';
  if (outcome.has_details) {
    const std::string os =
        outcome.details.os_name.empty() ? std::string("unknown") : outcome.details.os_name;
    summary += "made on " + os + ", comment: " + YesNo(outcome.details.comment) +
               ", encrypted: " + YesNo(outcome.details.encrypted) + '\n';
  }
  return summary;
}

}  // namespace fmthost
