// Text from outside fmthost (names stored in an archive, the plug-in's messages, file
// names given on the command line) made safe to print on a terminal. A stored name can
// hold any byte: an escape sequence would recolour the terminal, a line end would forge
// a line of output. Such bytes are shown as C-style escapes, the way GNU tar and ls
// quote them:
//
//   \a \b \t \n \v \f \r   for those seven control characters
//   \ooo                   (three octal digits) for the other control characters
//                          (below 0x20, and 0x7F), for the two bytes of each C1
//                          control (U+0080..U+009F, which some terminals obey), and for
//                          every byte that is not part of valid UTF-8
//   \\                     for a backslash, so that an escape is never ambiguous
//
// On Windows names are in the ANSI code page, not UTF-8: bytes from 0x80 up are
// characters of that code page and are left alone, and a backslash is the path
// separator and stays single. Only the control characters are escaped there (a Windows
// file name cannot hold one, so "\033" cannot be a real name).
#pragma once

#include <string>
#include <string_view>

namespace fmthost {

enum class DisplayEncoding {
  kUtf8,  // POSIX systems
  kAnsi,  // Windows: a single-byte or DBCS code page, '\' separates
};

// The encoding this build prints in.
#if defined(_WIN32)
inline constexpr DisplayEncoding kSystemDisplayEncoding = DisplayEncoding::kAnsi;
#else
inline constexpr DisplayEncoding kSystemDisplayEncoding = DisplayEncoding::kUtf8;
#endif

// text with the bytes above escaped for encoding.
std::string EscapeForDisplay(std::string_view text, DisplayEncoding encoding);

// text escaped for this system.
inline std::string DisplayText(std::string_view text) {
  return EscapeForDisplay(text, kSystemDisplayEncoding);
}

// A name or path from the archive as users read it. The plug-in hands names over with
// the system's own separators, so they are shown as they are, escaped: on Linux a '\' in
// a stored name is part of the name and shows as "\\".
inline std::string DisplayName(std::string_view stored) {
  return DisplayText(stored);
}

}  // namespace fmthost
