#include "fmthost/paths.h"

#include "fmthost/file_system.h"

namespace fmthost {
namespace {

// Where the first directory of an absolute Windows path begins: after "C:" or after
// "\\server\share". Elsewhere a path has no such prefix.
size_t FirstComponentStart(std::string_view path) {
#if defined(_WIN32)
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':')
    return 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t position = 2;
    for (int part = 0; part < 2; ++part) {  // the server name, then the share name
      while (position < path.size() && !IsSeparator(path[position]))
        ++position;
      if (part == 0 && position < path.size())
        ++position;
    }
    return position;
  }
#else
  (void)path;
#endif
  return 0;
}

// Whether a component of path is "..". Windows resolves those as text, so a directory
// found past one says nothing about the component before it.
bool HasParentComponent(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end]))
      ++end;
    if (path.substr(start, end - start) == "..")
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

const char* PointToFileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsSeparator(*p))
      name = p + 1;
  }
  return name;
}

std::string NativePath(std::string_view path) {
  std::string native(path);
#if !defined(_WIN32)
  for (char& c : native) {
    if (c == '\\')
      c = '/';
  }
#endif
  return native;
}

std::vector<std::string> LeadingDirectories(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1]))
    --end;
  path = path.substr(0, end);
  const size_t start = FirstComponentStart(path);
  std::vector<std::string> directories;
  for (size_t i = start + 1; i < path.size(); ++i) {
    // A separator that ends a non-empty component closes one more leading directory;
    // runs of separators count once.
    if (IsSeparator(path[i]) && !IsSeparator(path[i - 1]))
      directories.emplace_back(path.substr(0, i));
  }
  return directories;
}

void CreateLeadingDirectories(std::string_view path) {
  const std::vector<std::string> directories = LeadingDirectories(path);
  // When the deepest is a directory, so is each one above it, since the system found it
  // through them: one query instead of one per directory when the tree is there already,
  // as it is for all but the first file of a directory.
  if (directories.empty() ||
      (!HasParentComponent(directories.back()) && IsDirectory(NativePath(directories.back()))))
    return;
  for (const std::string& directory : directories) {
    const std::string native = NativePath(directory);
    if (!IsDirectory(native))
      MakeDirectory(native);
  }
}

bool CreateDirectories(std::string_view path) {
  CreateLeadingDirectories(path);
  const std::string native = NativePath(path);
  if (!IsDirectory(native))
    MakeDirectory(native);
  return IsDirectory(native);
}

}  // namespace fmthost
