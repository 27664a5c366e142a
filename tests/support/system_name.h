// What the plug-in makes of a name stored in an archive, modelled without its conversion,
// for the tests that compare its listings and trees with other readings of an archive.
//
// On Linux a name is its stored bytes. On Windows the tests take the ANSI code page to be
// 1252 (wine's in a prefix it made itself; SystemNamesModelled says whether it is): a name
// that the system's own UTF-8 decoder takes as UTF-8 beyond ASCII becomes one byte per
// character there, the character's own value for U+00A0 to U+00FF, which code page 1252
// shares with Latin-1, and '_' for every other character beyond ASCII (a character beyond
// U+FFFF, two UTF-16 units, is one). The test data hold none of U+0080 to U+009F and none
// of the other characters that 1252 has at 0x80 to 0x9F (the euro sign and its kin).
#pragma once

#include <string>
#include <string_view>

namespace gzfmt::testing {

// Whether the model below holds here: always on Linux, on Windows when GetACP is 1252.
bool SystemNamesModelled();
// The ANSI code page, for a test's message when it skips; 0 on Linux.
unsigned SystemCodePage();

// The name the plug-in lists for stored, a name or link target that is not marked as
// bytes.
std::string ListedName(std::string_view stored);

// A listed name as the file system shows it in UTF-8 (std::filesystem's u8string): on
// Windows the ANSI bytes decoded by the system, on Linux the bytes themselves.
std::string DiskName(std::string_view listed);

}  // namespace gzfmt::testing
