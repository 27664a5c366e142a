#include "plugin/output_names.h"

namespace gzfmt::plugin {
namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// True for "..", and for any component made only of dots and spaces that has at least
// two dots ("...", ".. "): Windows drops trailing dots and spaces from a path component,
// so those can reach the parent as well. Such names are refused on every system alike.
bool IsParentComponent(const char* begin, const char* end) {
  int dots = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p == '.')
      ++dots;
    else if (*p != ' ')
      return false;
  }
  return dots >= 2;
}

bool IsCurrentComponent(const char* begin, const char* end) {
  return begin == end || (end - begin == 1 && *begin == '.');
}

bool IsExactlyParent(const char* begin, const char* end) {
  return end - begin == 2 && begin[0] == '.' && begin[1] == '.';
}

bool HasDrivePrefix(const char* name) {
  return IsAsciiLetter(name[0]) && name[1] == ':';
}

// Appends the components of path to the resolved text, of which length bytes are in
// use; false when ".." climbs above the start or a component is refused.
bool AppendComponents(const char* path, char* resolved, size_t capacity, size_t* length) {
  const char* component = path;
  for (const char* p = path;; ++p) {
    if (*p != '\0' && !IsSeparator(*p))
      continue;
    if (IsExactlyParent(component, p)) {
      if (*length == 0)
        return false;
      // Back to the separator before the last component, or to the start.
      size_t cut = *length;
      while (cut > 0 && resolved[cut - 1] != '/')
        --cut;
      *length = cut > 0 ? cut - 1 : 0;
    } else if (IsParentComponent(component, p)) {
      return false;
    } else if (!IsCurrentComponent(component, p)) {
      const auto size = static_cast<size_t>(p - component);
      const size_t separator = *length > 0 ? 1 : 0;
      if (*length + separator + size + 1 > capacity)
        return false;
      if (separator != 0)
        resolved[(*length)++] = '/';
      for (const char* c = component; c != p; ++c)
        resolved[(*length)++] = *c;
    }
    if (*p == '\0')
      return true;
    component = p + 1;
  }
}

}  // namespace

bool ResolveLinkTarget(const char* link_directory, const char* target, char* resolved,
                       size_t capacity) {
  if (capacity == 0)
    return false;
  resolved[0] = '\0';
  const bool unc = IsSeparator(target[0]) && IsSeparator(target[1]);
  if (unc || HasDrivePrefix(target))
    return false;
  size_t length = 0;
  if (IsSeparator(target[0])) {
    while (IsSeparator(*target))
      ++target;
  } else if (!AppendComponents(link_directory, resolved, capacity, &length)) {
    return false;
  }
  if (!AppendComponents(target, resolved, capacity, &length))
    return false;
  resolved[length] = '\0';
  return true;
}

const char* SafeOutputName(const char* name) {
  while (IsSeparator(*name))
    ++name;
  if (*name == '\0')
    return nullptr;
  if (HasDrivePrefix(name))
    return nullptr;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsSeparator(*p)) {
      if (IsParentComponent(component, p))
        return nullptr;
      if (*p == '\0')
        break;
      component = p + 1;
    }
  }
  return name;
}

}  // namespace gzfmt::plugin
