#include "fmthost/glob.h"

#include <string>

#if !defined(_WIN32)
#include <fnmatch.h>
#endif

namespace fmthost {
namespace {

// Matches one bracket expression that starts at pattern[start] ('[') against c. Returns
// the position just past the closing ']', or std::string_view::npos when the brackets do
// not close, in which case the '[' is an ordinary character.
size_t MatchBracket(std::string_view pattern, size_t start, char c, bool* matched) {
  size_t i = start + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  // A ']' right after the opening (or after the negation) is a member, not the end.
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    const auto low = static_cast<unsigned char>(pattern[i]);
    auto high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = static_cast<unsigned char>(pattern[i + 2]);
      i += 3;
    } else {
      ++i;
    }
    const auto value = static_cast<unsigned char>(c);
    if (low <= value && value <= high)
      found = true;
  }
  if (i >= pattern.size())
    return std::string_view::npos;
  *matched = found != negated;
  return i + 1;
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view text) {
  // Iterative matching with one back-up point: on a mismatch, let the most recent '*'
  // swallow one more character and retry from there. Linear in practice, and no
  // recursion for a hostile pattern to exhaust.
  size_t p = 0;
  size_t t = 0;
  size_t star_p = std::string_view::npos;
  size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        bool matched = false;
        const size_t next = MatchBracket(pattern, p, text[t], &matched);
        if (next != std::string_view::npos) {
          if (matched) {
            p = next;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (pc == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos)
      return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool ShellPatternMatches(std::string_view pattern, std::string_view text) {
#if defined(_WIN32)
  return GlobMatch(pattern, text);
#else
  const std::string pattern_text(pattern);
  const std::string subject(text);
  return fnmatch(pattern_text.c_str(), subject.c_str(), 0) == 0;
#endif
}

}  // namespace fmthost
