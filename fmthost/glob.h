// Shell-style wildcards for choosing archive items: '*' matches any run of characters,
// '/' included; '?' matches one character; "[...]" matches one character of a set, with
// ranges ("a-z") and negation ("[!...]" or "[^...]"). A '*' crosses directories, so that
// "*.txt" also picks the text files inside them.
#pragma once

#include <string_view>

namespace fmthost {

// The project's own matcher, without escapes: on Windows '\' is a separator, not a quote.
bool GlobMatch(std::string_view pattern, std::string_view text);

// The matcher of the platform's shell conventions: fnmatch() where there is one (so that
// '\' quotes the next character, as it does in the shell), else GlobMatch.
bool ShellPatternMatches(std::string_view pattern, std::string_view text);

}  // namespace fmthost
