// A check of the host's own after a test or an extraction: when the listing before it
// selected items and Extract then announced none of them and reported no error, nothing
// the user asked for was done, and the command must not pass for a success.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fmthost/selection.h"

namespace fmthost {

class UnprocessedItemsCheck {
 public:
  explicit UnprocessedItemsCheck(std::vector<std::string> patterns);

  // Each item of the listing that precedes the extraction.
  void Listed(std::string_view name);
  size_t Selected() const { return selected_; }

  // The message for an extraction that processed none of the selected items, or nothing
  // when it announced one, reported an error, or had nothing selected to work on.
  std::optional<std::string> Complaint(const std::string& archive, size_t announced,
                                       int errors) const;

 private:
  // A selection of its own: the command's selection names the patterns that Extract
  // never met, and the listing must not count as meeting them.
  Selection selection_;
  size_t selected_ = 0;
};

}  // namespace fmthost
