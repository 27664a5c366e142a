// How names look on the system the tests run on, stated here apart from the plug-in's own
// constants so that a wrong one there shows as a failure. On Windows '\' and '/' both
// separate and the records carry '\'; on Linux '/' alone separates, the records carry it,
// and '\' is an ordinary character of a name. Tests write expected names with '/' and
// pass them through RecordName.
#pragma once

#include <string>
#include <string_view>

namespace gzfmt::testing {

#if defined(_WIN32)
inline constexpr bool kWindowsNames = true;
inline constexpr char kRecordSeparator = '\\';
#else
inline constexpr bool kWindowsNames = false;
inline constexpr char kRecordSeparator = '/';
#endif

// Whether c separates the components of a name on this system.
constexpr bool IsSystemSeparator(char c) {
  return c == '/' || (kWindowsNames && c == '\\');
}

// A name written with '/' in a test, as this system's records and host calls carry it:
// on Windows each '/' becomes '\'; on Linux it stays. A '\' in the text is left alone.
inline std::string RecordName(std::string_view with_slashes) {
  std::string name(with_slashes);
  for (char& c : name) {
    if (c == '/')
      c = kRecordSeparator;
  }
  return name;
}

}  // namespace gzfmt::testing
