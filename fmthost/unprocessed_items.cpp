/*
 * Counts the listed items that the patterns select, and turns a run that announced no item and
 * reported no error into a message. The whole listing has to go through Listed before Complaint,
 * which relies on that count.
 */
#include "fmthost/unprocessed_items.h"

namespace fmthost {

UnprocessedItemsCheck::UnprocessedItemsCheck(std::vector<std::string> patterns)
    : selection_(std::move(patterns)) {}

void UnprocessedItemsCheck::Listed(std::string_view name) {
  if (selection_.Selects(name))
    ++selected_;
}

std::optional<std::string> UnprocessedItemsCheck::Complaint(const std::string& archive,
                                                            size_t announced, int errors) const {
  if (selected_ == 0 || announced > 0 || errors > 0)
    return std::nullopt;
  if (selected_ == 1)
    return archive + ": the plug-in did not process the one selected item";
  return archive + ": the plug-in processed none of the " + std::to_string(selected_) +
         " selected items";
}

}  // namespace fmthost
