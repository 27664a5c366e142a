#include "tests/support/gnu_tar_listing.h"

#include <fstream>

#include "platform/calendar.h"
#include "tests/support/listed_time.h"
#include "tests/support/system_name.h"
#include "tests/support/system_names.h"

namespace gzfmt::testing {
namespace {

// "YYYY-MM-DD HH:MM:SS[.fraction]" in UTC as seconds since 1970. The fraction is dropped:
// the date and time shown are those of the second the moment lies in.
int64_t ParseGnuTime(const std::string& date, const std::string& time) {
  const int64_t days = platform::calendar::DaysFromCivil(
      std::stoll(date.substr(0, 4)), static_cast<unsigned>(std::stoul(date.substr(5, 2))),
      static_cast<unsigned>(std::stoul(date.substr(8, 2))));
  return days * 86400 + std::stoll(time.substr(0, 2)) * 3600 + std::stoll(time.substr(3, 2)) * 60 +
         std::stoll(time.substr(6, 2));
}

}  // namespace

std::vector<ListedEntry> GnuTarListing(const std::string& path, bool with_targets) {
  std::ifstream in(path);
  std::vector<ListedEntry> listing;
  std::string mode, owner, size, date, time;
  while (in >> mode >> owner >> size >> date >> time) {
    std::string rest;
    std::getline(in, rest);
    if (mode[0] == 'V')
      continue;
    // The name follows one space; GNU tar pads the time of a whole second when other
    // lines show a fraction.
    rest.erase(0, rest.find_first_not_of(' '));
    ListedEntry entry;
    const char* separator = mode[0] == 'l' ? " -> " : mode[0] == 'h' ? " link to " : nullptr;
    if (separator != nullptr) {
      const size_t at = rest.find(separator);
      if (with_targets)
        entry.link_target = ListedName(rest.substr(at + std::string(separator).size()));
      rest.erase(at);
    }
    if (rest.ends_with('/')) {
      entry.directory = true;
      rest.pop_back();
    }
    entry.directory = entry.directory || mode[0] == 'd';
    entry.name = RecordName(ListedName(rest));
    entry.size = std::stoull(size);
    entry.time = ListedTime(ParseGnuTime(date, time));
    listing.push_back(entry);
  }
  return listing;
}

ListedEntry ListedEntryOf(host::ListItemRef item) {
  return {item.Name(), item.UnpackedSize(), item.Time(), item.IsDirectory(), ""};
}

}  // namespace gzfmt::testing
