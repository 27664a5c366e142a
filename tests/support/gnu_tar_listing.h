// GNU tar's verbose listing of an archive, as the fixtures keep it beside the archive
// ("tar tv --full-time --numeric-owner" in UTC), read into what the plug-in lists, for
// the suites that compare the two.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/records.h"

namespace gzfmt::testing {

struct ListedEntry {
  std::string name;
  uint64_t size = 0;
  uint64_t time = 0;
  bool directory = false;
  std::string link_target;  // only the reader tells it; empty from the plug-in

  bool operator==(const ListedEntry&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ListedEntry& entry) {
    return out << "{" << entry.name << ", " << entry.size << ", " << entry.time << ", "
               << (entry.directory ? "dir" : "file") << ", -> " << entry.link_target << "}";
  }
};

// The lines of the listing at path: mode, owner, size, date, time, then the name,
// followed by " -> TARGET" for a symbolic link and " link to TARGET" for a hard link; a
// directory's name ends in '/'. Names and targets are the system's text (ListedName),
// names with the system's separator between their components (RecordName), as the
// plug-in lists them, and times the value the plug-in lists for them (ListedTime). A volume
// label's line (mode "V---------") is no entry and is left out. Link targets are kept
// only with_targets.
std::vector<ListedEntry> GnuTarListing(const std::string& path, bool with_targets);

// What the plug-in listed in an item record, to set beside GnuTarListing.
ListedEntry ListedEntryOf(host::ListItemRef item);

}  // namespace gzfmt::testing
