// The few file-system calls the host makes itself, in the system's narrow (ANSI on
// Windows) encoding, the same one the plug-in uses for its names. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fmthost {

// True when anything is at path: a file, a directory, a device, a dangling link.
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Creates the last component of path only.
bool MakeDirectory(const std::string& path);
bool ChangeDirectory(const std::string& path);
// path made absolute against the current directory; path itself when that fails.
std::string AbsolutePath(const std::string& path);
// The directory of the running executable, from the system, else from argv[0]; empty
// when neither tells.
std::string ExecutableDirectory(const char* argv0);

// Reads up to limit bytes from the start of a file. False, with the system's reason,
// when the file cannot be opened or read.
bool ReadFileStart(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                   std::string* error);

}  // namespace fmthost
