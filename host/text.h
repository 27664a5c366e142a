// Case folding for the host's 8-bit strings. Only ASCII letters fold: the other bytes of
// the ANSI code page mean different letters in different code pages, and the names these
// compare against (extensions, device names) are plain ASCII.
#pragma once

#include <string_view>

namespace gzfmt::host {

constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text begins with lower (given in lower case), ASCII letters in any case.
constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size())
    return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (LowerAscii(text[i]) != lower[i])
      return false;
  }
  return true;
}

// Whether text is lower (given in lower case), ASCII letters in any case.
constexpr bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && StartsWithIgnoringCase(text, lower);
}

static_assert(EqualsIgnoringCase(".TaR", ".tar") && !EqualsIgnoringCase(".tar[", ".tar"));
static_assert(StartsWithIgnoringCase(".TAR[1]", ".tar[") && !StartsWithIgnoringCase(".ta", ".tar"));

}  // namespace gzfmt::host
