#include "fmthost/paths.h"

#include "fmthost/directory_walk.h"
#include "fmthost/file_system.h"

namespace fmthost {
namespace {

// Where the first directory of an absolute Windows path begins: after "C:" or after
// "\\server\share". Elsewhere a path has no such prefix.
size_t FirstComponentStart(std::string_view path) {
#if defined(_WIN32)
  if (StartsWithDrive(path))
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

// Whether two paths are the same text, either separator matching either; Windows names
// match in any case of their ASCII letters.
bool SamePathText(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
#if defined(_WIN32)
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
#endif
    if (x != y && !(IsSeparator(x) && IsSeparator(y)))
      return false;
  }
  return true;
}

// How many of the leading directories are the caller's rather than the item's. A relative
// path starts in the destination, the current directory: none. An absolute one has the
// current directory's own (the destination as the user chose it, links and all) when it
// lies below it, and is all the caller's when it does not.
size_t CallersDirectories(std::string_view path, const std::vector<std::string>& directories) {
  if (path.empty() || (!IsSeparator(path[0]) && FirstComponentStart(path) == 0))
    return 0;
  const std::string current = CurrentDirectory();
  for (size_t i = 0; i < directories.size(); ++i) {
    if (SamePathText(directories[i], current))
      return i + 1;
  }
  return directories.size();
}

// Makes the first count of directories where they are missing, as the system finds them
// (through any link). When the last of them is a directory, so is each one above it,
// since the system found it through them: one query instead of one per directory when the
// tree is there already.
void CreateFollowingLinks(const std::vector<std::string>& directories, size_t count) {
  if (count == 0 ||
      (!HasParentComponent(directories[count - 1]) && IsDirectory(directories[count - 1])))
    return;
  for (size_t i = 0; i < count; ++i) {
    if (!IsDirectory(directories[i]))
      MakeDirectory(directories[i]);
  }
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

bool StartsWithDrive(std::string_view name) {
#if defined(_WIN32)
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
#else
  (void)name;
  return false;
#endif
}

std::string WithForwardSlashes(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (IsSeparator(c))
      c = '/';
  }
  return result;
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
  if (directories.empty())
    return;
  const size_t callers = CallersDirectories(path, directories);
  CreateFollowingLinks(directories, callers);
  if (callers == directories.size())
    return;
  // The item's own directories, below the caller's: never made or entered through a link.
  const std::string base = callers == 0 ? std::string() : directories[callers - 1];
  std::string_view below = directories.back();
  below.remove_prefix(callers == 0 ? 0 : directories[callers - 1].size());
  MakeDirectoriesWithoutLinks(base, below);
}

bool CreateDirectories(std::string_view path) {
  const std::vector<std::string> directories = LeadingDirectories(path);
  CreateFollowingLinks(directories, directories.size());
  const std::string directory(path);
  if (!IsDirectory(directory))
    MakeDirectory(directory);
  return IsDirectory(directory);
}

}  // namespace fmthost
