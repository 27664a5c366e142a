// The text of `fmthost list`: a header, one row per item, a summary.
#pragma once

#include <string>

#include "fmthost/listing.h"

namespace fmthost {

// The column titles and the rule under them, two lines with their line ends.
std::string ListHeader();
// One row: modified time (local time when local is set, else UTC), size, packed size
// ("-" where unknown), 'd' for a directory, name.
std::string ListRow(const ListedItem& item, bool local);
// The closing rule and the summary: item count, total size, format; for a plain gzip
// file also the system that made it and its comment and encryption flags.
std::string ListSummary(const ListingOutcome& outcome);

}  // namespace fmthost
