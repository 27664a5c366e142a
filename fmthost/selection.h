// Which items a command acts on: the patterns of the command line, matched against each
// item's name. No pattern selects everything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fmthost {

class Selection {
 public:
  explicit Selection(std::vector<std::string> patterns);

  // True when the item is selected. An item is selected when a pattern matches its name,
  // or the name of a directory above it, so that "docs" takes everything under docs/.
  // Names are compared with '/' for each of the system's separators (on Linux a '\' is
  // part of a name).
  bool Selects(std::string_view item_name);

  // The patterns that have not selected anything so far, in command-line order.
  std::vector<std::string> Unmatched() const;

 private:
  bool PatternSelects(const std::string& pattern, std::string_view name) const;

  std::vector<std::string> typed_;     // the patterns as given, for messages
  std::vector<std::string> patterns_;  // the same, in the form that is matched
  std::vector<bool> matched_;          // one flag per pattern
};

}  // namespace fmthost
