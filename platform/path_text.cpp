#include "platform/path_text.h"

#include <cstring>

namespace gzfmt::platform::path_text {
namespace {

// The components of one text or of two texts in a row, from the last to the first.
class BackwardComponents {
 public:
  BackwardComponents(std::string_view first, std::string_view second)
      : first_(first), second_(second) {}

  // The next component to the left, empty ones skipped; false when there are no more.
  bool Next(std::string_view* component) {
    while (!second_.empty() || !first_.empty()) {
      std::string_view& text = second_.empty() ? first_ : second_;
      size_t end = text.size();
      while (end > 0 && IsSeparator(text[end - 1]))
        --end;
      size_t begin = end;
      while (begin > 0 && !IsSeparator(text[begin - 1]))
        --begin;
      *component = text.substr(begin, end - begin);
      text = text.substr(0, begin);
      if (!component->empty())
        return true;
    }
    return false;
  }

 private:
  std::string_view first_;
  std::string_view second_;
};

// One pass over the components from the right, where a ".." is seen before the
// component it removes, so that nothing needs to be kept. The first pass (no buffer)
// gives the length; the second writes the result leftwards from that length.
size_t ResolvePass(std::string_view base, std::string_view path, char* buffer, size_t length) {
  BackwardComponents components(base, path);
  size_t position = length;
  size_t pending_parents = 0;
  size_t total = 0;
  std::string_view component;
  while (components.Next(&component)) {
    if (component == ".")
      continue;
    if (component == "..") {
      ++pending_parents;
      continue;
    }
    if (pending_parents > 0) {
      --pending_parents;
      continue;
    }
    total += 1 + component.size();
    if (buffer != nullptr) {
      position -= component.size();
      std::memcpy(buffer + position, component.data(), component.size());
      buffer[--position] = '/';
    }
  }
  if (total == 0) {
    total = 1;  // the root alone
    if (buffer != nullptr)
      buffer[0] = '/';
  }
  return total;
}

char Folded(char c, bool ignore_case) {
  return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameComponent(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Folded(a[i], ignore_case) != Folded(b[i], ignore_case))
      return false;
  }
  return true;
}

// The next non-empty component at or after *position, which moves past it.
std::string_view NextComponent(std::string_view text, size_t* position) {
  size_t begin = *position;
  while (begin < text.size() && IsSeparator(text[begin]))
    ++begin;
  size_t end = begin;
  while (end < text.size() && !IsSeparator(text[end]))
    ++end;
  *position = end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view LastComponent(std::string_view path) {
  BackwardComponents components({}, path);
  std::string_view last;
  return components.Next(&last) ? last : std::string_view();
}

size_t Resolve(std::string_view base, std::string_view path, char* buffer, size_t capacity) {
  if (!path.empty() && IsSeparator(path.front()))
    base = {};
  const size_t length = ResolvePass(base, path, nullptr, 0);
  if (length >= capacity)
    return 0;
  ResolvePass(base, path, buffer, length);
  buffer[length] = '\0';
  return length;
}

bool IsSameOrBelow(std::string_view path, std::string_view root, bool ignore_case) {
  size_t in_path = 0;
  size_t in_root = 0;
  for (;;) {
    const std::string_view wanted = NextComponent(root, &in_root);
    if (wanted.empty())
      return true;
    if (!SameComponent(NextComponent(path, &in_path), wanted, ignore_case))
      return false;
  }
}

}  // namespace gzfmt::platform::path_text
