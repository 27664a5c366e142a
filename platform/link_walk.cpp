// Whether a relative path reaches its end through a symbolic link: the same walk on every
// system, over each system's KindOfEntry.
#include <cstring>

#include "platform/path_text.h"
#include "platform/platform.h"

namespace gzfmt::platform {

bool PassesThroughLink(const char* relative_path) {
  // Each prefix ending at a component is checked in turn, the whole path last. A path
  // too long to check is answered as passing through one, so that callers refuse it.
  char prefix[4096];
  const size_t length = std::strlen(relative_path);
  if (length >= sizeof(prefix))
    return true;
  bool passes = false;
  if (TestPathForLinksAtOnce(relative_path, &passes))
    return passes;
  std::memcpy(prefix, relative_path, length + 1);
  size_t end = 0;
  while (end < length) {
    while (end < length && path_text::IsSeparator(prefix[end]))
      ++end;
    if (end == length)
      break;
    while (end < length && !path_text::IsSeparator(prefix[end]))
      ++end;
    const char separator = prefix[end];
    prefix[end] = '\0';
    const EntryKind kind = KindOfEntry(prefix);
    prefix[end] = separator;
    if (kind == EntryKind::kLink)
      return true;
    // When a component is missing, nothing below it exists either.
    if (kind == EntryKind::kNothing)
      return false;
  }
  return false;
}

}  // namespace gzfmt::platform
