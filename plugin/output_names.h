// Output names: the one rule that keeps every written path inside the destination (the
// current directory the host extracts into). The archive is outside input, and a stored
// name is used as a path only after it passed here.
#pragma once

namespace gzfmt::plugin {

// The name an output may be written under, or null when it must not be written.
// Leading '/' and '\' are dropped, so an absolute or UNC name lands inside the
// destination ("/etc/x" becomes "etc/x", "\\srv\share\x" becomes "srv\share\x"). A name
// that is then empty, starts with a drive prefix ("C:"), or has a parent component
// ("..") is refused. The result points into name; nothing is copied.
const char* SafeOutputName(const char* name);

}  // namespace gzfmt::plugin
