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

}  // namespace

const char* SafeOutputName(const char* name) {
  while (IsSeparator(*name))
    ++name;
  if (*name == '\0')
    return nullptr;
  if (IsAsciiLetter(name[0]) && name[1] == ':')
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
