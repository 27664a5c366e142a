#include "fmthost/selection.h"

#include "fmthost/glob.h"
#include "fmthost/paths.h"

namespace fmthost {
namespace {

void DropTrailingSlashes(std::string* text) {
  while (text->size() > 1 && text->back() == '/')
    text->pop_back();
}

}  // namespace

Selection::Selection(std::vector<std::string> patterns)
    : typed_(std::move(patterns)), patterns_(typed_), matched_(typed_.size(), false) {
  // Names and patterns are matched with '/' separators. On Windows a '\' in either
  // separates; on Linux a '\' in a name is an ordinary character, and in a pattern quotes
  // the next one.
  for (std::string& pattern : patterns_) {
    pattern = WithForwardSlashes(pattern);
    DropTrailingSlashes(&pattern);
  }
}

bool Selection::Selects(std::string_view item_name) {
  if (patterns_.empty())
    return true;
  std::string name = WithForwardSlashes(item_name);
  DropTrailingSlashes(&name);
  bool selected = false;
  // Every pattern is tried, not only up to the first match, so that Unmatched() names
  // only the patterns that really selected nothing.
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (PatternSelects(patterns_[i], name)) {
      matched_[i] = true;
      selected = true;
    }
  }
  return selected;
}

bool Selection::PatternSelects(const std::string& pattern, std::string_view name) const {
  // A pattern without wildcards or quotes matches only itself: the name, or a directory
  // above it. Compared directly, since a large archive asks this for every entry.
  if (pattern.find_first_of("*?[\\") == std::string::npos) {
    return name == pattern || (!pattern.empty() && name.size() > pattern.size() &&
                               name.starts_with(pattern) && name[pattern.size()] == '/');
  }
  if (ShellPatternMatches(pattern, name))
    return true;
  for (size_t slash = name.find('/'); slash != std::string_view::npos;
       slash = name.find('/', slash + 1)) {
    if (slash > 0 && ShellPatternMatches(pattern, name.substr(0, slash)))
      return true;
  }
  return false;
}

std::vector<std::string> Selection::Unmatched() const {
  std::vector<std::string> result;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (!matched_[i])
      result.push_back(typed_[i]);
  }
  return result;
}

}  // namespace fmthost
