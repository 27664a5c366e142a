// The walk that makes an item's directories for the CreateItemPath service without ever
// going through a link: one planted in the destination would have them made wherever it
// leads.
#pragma once

#include <string>
#include <string_view>

namespace fmthost {

// Makes the directories of below, a relative path in the system's form, inside base (""
// for the current directory; base itself is taken as the system finds it), each in turn
// where it is missing, and never through a symbolic link (on Windows a reparse point,
// junctions included): the walk ends at the first component that is a link or no
// directory, at a "..", which would leave the way it checks, and at the first that cannot
// be made. Failures are left for whoever creates the item to meet.
void MakeDirectoriesWithoutLinks(const std::string& base, std::string_view below);

}  // namespace fmthost
