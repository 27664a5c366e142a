// Paths as text, for both systems: components, lexical resolution and containment. The
// file system is never asked, so these answer the same for paths that do not exist.
#pragma once

#include <cstddef>
#include <string_view>

namespace gzfmt::platform::path_text {

// Whether names follow the Windows rules: '\' separates components as '/' does, "C:"
// names a drive, and CON, NUL, COM1 and their kin open devices. On Linux all of those are
// ordinary characters and names, and a name holds exactly the bytes the archive stored.
#if defined(_WIN32)
inline constexpr bool kWindowsNames = true;
#else
inline constexpr bool kWindowsNames = false;
#endif

// The separator this system writes between the components of a name: in the host's
// records, in the paths handed to the file system and in the paths reports name.
inline constexpr char kSeparator = kWindowsNames ? '\\' : '/';

// Whether c separates components on this system: '/' everywhere, '\' on Windows alone.
constexpr bool IsSeparator(char c) {
  return c == '/' || (kWindowsNames && c == '\\');
}

// The last non-empty component ("c" of "/a/b/c/"); empty when there is none.
std::string_view LastComponent(std::string_view path);

// path resolved against base, with '/' between components and one '/' in front: empty
// and "." components dropped (a trailing separator too), each ".." removing the
// component before it (none above the root). base is ignored when path starts with a
// separator. The length, or 0 when
// the result and its zero do not fit capacity bytes.
size_t Resolve(std::string_view base, std::string_view path, char* buffer, size_t capacity);

// Whether path is root or lies below it, comparing whole components (so "/a/bc" is not
// below "/a/b"). Both are expected in full, resolved form; case is ignored if asked, for
// file systems that ignore it.
bool IsSameOrBelow(std::string_view path, std::string_view root, bool ignore_case);

}  // namespace gzfmt::platform::path_text
