#include "fmthost/selection.h"

#include "fmthost/glob.h"

namespace fmthost {
namespace {

// Item names come with '\' (tar entries) or '/' (names typed on Linux) separators. On
// Windows the user's patterns may use either as well; elsewhere '\' in a pattern quotes.
std::string WithSlashes(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c == '\\')
      c = '/';
  }
  return result;
}

void DropTrailingSlashes(std::string* text) {
  while (text->size() > 1 && text->back() == '/')
    text->pop_back();
}

}  // namespace

Selection::Selection(std::vector<std::string> patterns)
    : typed_(std::move(patterns)), patterns_(typed_), matched_(typed_.size(), false) {
  for (std::string& pattern : patterns_) {
#if defined(_WIN32)
    pattern = WithSlashes(pattern);
#endif
    DropTrailingSlashes(&pattern);
  }
}

bool Selection::Selects(std::string_view item_name) {
  if (patterns_.empty())
    return true;
  std::string name = WithSlashes(item_name);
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
