// Path text as the plug-in hands it over, in the system's own form: on Windows '\' and '/'
// both separate, and tar entries come with '\'; on Linux '/' alone separates, and a '\'
// is an ordinary character of a name. These helpers work on the text; file_system.h
// touches the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fmthost {

// The separator this system writes between components: '\' on Windows, '/' on Linux.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Whether c separates components on this system: '/' everywhere, '\' on Windows alone.
inline bool IsSeparator(char c) {
  return c == '/' || c == kSeparator;
}

// Whether name starts with a drive ("C:"), which only Windows has; on Linux "C:" begins
// an ordinary name.
bool StartsWithDrive(std::string_view name);

// The PointToFileName service: a pointer into path, just after its last separator.
const char* PointToFileName(const char* path);

// path with every separator written as '/', as shell patterns match it: on Windows each
// '\' becomes '/'; on Linux the path is as it is.
std::string WithForwardSlashes(std::string_view path);

// The directories that lead to the last component of path, shortest first, in the
// path's own text: "a/b\c" gives "a" and "a/b". Trailing separators are ignored, so
// "a/b/" gives "a" alone. A root, a drive ("C:") or a network share ("\\srv\share") is
// not a directory to create and is never listed on its own.
std::vector<std::string> LeadingDirectories(std::string_view path);

// The CreateItemPath service: creates the missing directories leading to path (not its
// last component), and none through a symbolic link (or on Windows a reparse point) below
// the destination, the current directory: the first one met ends the work, as one planted
// there would have the directories made wherever it leads. A relative path lies wholly in
// the destination; of an absolute one, the directories down to the current directory, or
// all of them when it does not lie below it, are the caller's and taken as the system
// finds them. Failures are left for the plug-in to meet when it creates the item.
void CreateLeadingDirectories(std::string_view path);

// Creates path and every missing directory above it, as the system finds them: the
// destination the user names, links and all. True when path is a directory afterwards.
bool CreateDirectories(std::string_view path);

}  // namespace fmthost
