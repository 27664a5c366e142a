#include "plugin/output_guard.h"

namespace gzfmt::plugin {

bool OutputGuard::NamesTheArchive(const char* path) const {
  platform::FileIdentity archive;
  platform::FileIdentity existing;
  return reader_.Identity(&archive) && platform::IdentifyPath(path, &existing) &&
         existing == archive;
}

bool OutputGuard::Open(const char* path, platform::OutputFile& output) const {
  if (NamesTheArchive(path))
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
