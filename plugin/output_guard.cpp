#include "plugin/output_guard.h"

#include <cstring>

#include "host/records.h"
#include "plugin/output_names.h"

namespace gzfmt::plugin {

bool OutputGuard::LeadsThroughLink(const char* path) {
  const char* last_separator = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsPathSeparator(*p))
      last_separator = p;
  }
  if (last_separator == nullptr)
    return false;
  char directories[host::kPathCapacity];
  const auto length = static_cast<size_t>(last_separator - path);
  // A path too long to examine is taken as one that cannot be trusted.
  if (length >= sizeof(directories))
    return true;
  std::memcpy(directories, path, length);
  directories[length] = '\0';
  return platform::PassesThroughLink(directories);
}

bool OutputGuard::ReachesThroughLink(const char* path, bool makes_directory) {
  return makes_directory ? platform::PassesThroughLink(path) : LeadsThroughLink(path);
}

bool OutputGuard::NamesTheArchive(const char* path) const {
  platform::FileIdentity archive;
  platform::FileIdentity existing;
  return reader_.Identity(&archive) && platform::IdentifyPath(path, &existing) &&
         existing == archive;
}

bool OutputGuard::Open(const char* path, platform::OutputFile& output) const {
  // Most outputs are new files. One made by a create that refuses anything at the path and
  // every link on the way is neither the archive nor reached through a link, so the checks
  // below have nothing to add. What that create refuses takes the checks as before, and
  // meets the same case as if it had not been tried. A path too long for LeadsThroughLink
  // to examine is refused there.
  if (std::strlen(path) < host::kPathCapacity && output.OpenNew(path))
    return true;
  if (NamesTheArchive(path) || LeadsThroughLink(path))
    return false;
  if (!output.Open(path))
    return false;
  if (output.IsCharacterDevice()) {
    output.Close();
    return false;
  }
  return true;
}

}  // namespace gzfmt::plugin
