// Output names: the one rule that keeps every written path inside the destination (the
// current directory the host extracts into). The archive is outside input, and a stored
// name is used as a path only after it passed here.
#pragma once

#include <cstddef>

#include "platform/path_text.h"

namespace gzfmt::plugin {

// The separators of this system, in every stored name and link target: '/' and '\' on
// Windows, '/' alone on Linux, where '\' is an ordinary character of a name.
inline bool IsPathSeparator(char c) {
  return platform::path_text::IsSeparator(c);
}

// The name an output may be written under, or null when it must not be written.
// Leading separators are dropped, so an absolute or UNC name lands inside the
// destination ("/etc/x" becomes "etc/x", on Windows "\\srv\share\x" becomes
// "srv\share\x"). A name that is then empty or has a parent component ("..") is refused.
// On Windows so is a name that starts with a drive prefix ("C:"), has a component made
// of dots and spaces with two dots or more ("...", ".. ", which Windows reads as ".."),
// or has a component that names a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, COM and
// LPT with a superscript 1, 2 or 3 as code page 1252 or UTF-8 spells it, CONIN$,
// CONOUT$, any case, with or without an extension: "nul.txt", "CON.tar", "COM\xB9.txt").
// On Linux those are ordinary names ("C:x", "...", "aux.c") and are written as stored.
// The result points into name; nothing is copied.
const char* SafeOutputName(const char* name);

// Where a tar link's target leads, worked out as text: the link's directory (relative to
// the destination, "" for none) joined with the target, "." and ".." resolved, written to
// resolved with '/' separators and no leading or trailing one ("" is the destination
// itself). A target with leading separators loses them and is taken from the destination,
// whatever the link's directory. False, with nothing to look up, when the target has a
// ".." that climb above the destination, or when the result does not fit capacity bytes;
// on Windows also when it has a drive or UNC prefix, or a component that Windows would
// turn into ".." ("...", ".. ") or open as a device (as for SafeOutputName).
//   ("sub/", "f")        -> "sub/f"        ("sub/", "../a/f")  -> "a/f"
//   ("sub/", "/etc/x")   -> "etc/x"        ("", "../x")        -> refused
bool ResolveLinkTarget(const char* link_directory, const char* target, char* resolved,
                       size_t capacity);

}  // namespace gzfmt::plugin
