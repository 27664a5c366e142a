#include "plugin/output_names.h"

#include <cstring>

#include "host/text.h"

namespace gzfmt::plugin {
namespace {

using platform::path_text::kWindowsNames;

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsExactlyParent(const char* begin, const char* end) {
  return end - begin == 2 && begin[0] == '.' && begin[1] == '.';
}

// True for "..", and on Windows for any component made only of dots and spaces that has
// at least two dots ("...", ".. "): Windows drops trailing dots and spaces from a path
// component, so those can reach the parent as well. On Linux they are ordinary names.
bool IsParentComponent(const char* begin, const char* end) {
  if (!kWindowsNames)
    return IsExactlyParent(begin, end);
  int dots = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p == '.')
      ++dots;
    else if (*p != ' ')
      return false;
  }
  return dots >= 2;
}

// Windows takes the superscript digits one, two and three as port numbers too ("COM\xB9"
// opens COM1). In the ANSI code page 1252 they are single bytes; where the code page is
// UTF-8 the same characters arrive as two bytes each, C2 B9, C2 B2 and C2 B3. Returns the
// length of the digit's spelling at text (which has length bytes), 0 when there is none.
size_t SuperscriptPortDigitLength(const char* text, size_t length) {
  const auto is_superscript = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0xB9 || byte == 0xB2 || byte == 0xB3;
  };
  if (length >= 1 && is_superscript(text[0]))
    return 1;
  if (length >= 2 && static_cast<unsigned char>(text[0]) == 0xC2 && is_superscript(text[1]))
    return 2;
  return 0;
}

// Whether the text after "COM" or "LPT" (length bytes) is a port number Windows opens as
// a device: one digit 1 to 9, or one superscript one, two or three.
bool IsPortNumber(const char* text, size_t length) {
  if (length == 1 && text[0] >= '1' && text[0] <= '9')
    return true;
  return length > 0 && SuperscriptPortDigitLength(text, length) == length;
}

// True for a component that Windows opens as a device whatever directory it stands in:
// CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 (and COM, LPT with a superscript 1, 2 or
// 3), CONIN$ and CONOUT$, in any case, also with an extension or a stream name
// ("nul.txt", "CON.tar", "aux:x") and with trailing spaces before it. Writing to one
// would reach the console or a port instead of a file, and reading one can wait for
// input, so such names are refused on Windows. Linux has no such names: there "aux.c" and
// "con.h" are files like any other.
bool IsDeviceComponent(const char* begin, const char* end) {
  if (!kWindowsNames)
    return false;
  const char* base_end = begin;
  while (base_end != end && *base_end != '.' && *base_end != ':')
    ++base_end;
  while (base_end != begin && base_end[-1] == ' ')
    --base_end;
  char base[8] = {};
  const auto length = static_cast<size_t>(base_end - begin);
  if (length < 3 || length > 7)
    return false;
  for (size_t i = 0; i < length; ++i)
    base[i] = host::LowerAscii(begin[i]);
  static constexpr const char* kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    if (std::strcmp(base, device) == 0)
      return true;
  }
  const bool numbered = (std::strncmp(base, "com", 3) == 0 || std::strncmp(base, "lpt", 3) == 0);
  return numbered && IsPortNumber(base + 3, length - 3);
}

bool IsCurrentComponent(const char* begin, const char* end) {
  return begin == end || (end - begin == 1 && *begin == '.');
}

// "C:" names a drive on Windows alone; on Linux it is the start of an ordinary name.
bool HasDrivePrefix(const char* name) {
  return kWindowsNames && IsAsciiLetter(name[0]) && name[1] == ':';
}

// Appends the components of path to the resolved text, of which length bytes are in
// use; false when ".." climbs above the start or a component is refused.
bool AppendComponents(const char* path, char* resolved, size_t capacity, size_t* length) {
  const char* component = path;
  for (const char* p = path;; ++p) {
    if (*p != '\0' && !IsPathSeparator(*p))
      continue;
    if (IsExactlyParent(component, p)) {
      if (*length == 0)
        return false;
      // Back to the separator before the last component, or to the start.
      size_t cut = *length;
      while (cut > 0 && resolved[cut - 1] != '/')
        --cut;
      *length = cut > 0 ? cut - 1 : 0;
    } else if (IsParentComponent(component, p) || IsDeviceComponent(component, p)) {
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
  // Two separators in front name a server on Windows; on Linux they are the root, as one is.
  const bool unc = kWindowsNames && IsPathSeparator(target[0]) && IsPathSeparator(target[1]);
  if (unc || HasDrivePrefix(target))
    return false;
  size_t length = 0;
  if (IsPathSeparator(target[0])) {
    while (IsPathSeparator(*target))
      ++target;
    // "/C:/x" is no path inside the destination either: taken from the root it would be
    // the drive's own.
    if (HasDrivePrefix(target))
      return false;
  } else if (!AppendComponents(link_directory, resolved, capacity, &length)) {
    return false;
  }
  if (!AppendComponents(target, resolved, capacity, &length))
    return false;
  resolved[length] = '\0';
  // ".." can climb back to the root and leave a drive in front ("a/../C:x"): from the
  // root that would be the drive's own path.
  return !HasDrivePrefix(resolved);
}

const char* SafeOutputName(const char* name) {
  while (IsPathSeparator(*name))
    ++name;
  if (*name == '\0')
    return nullptr;
  if (HasDrivePrefix(name))
    return nullptr;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsPathSeparator(*p)) {
      if (IsParentComponent(component, p) || IsDeviceComponent(component, p))
        return nullptr;
      if (*p == '\0')
        break;
      component = p + 1;
    }
  }
  return name;
}

}  // namespace gzfmt::plugin
