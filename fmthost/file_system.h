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
// The current directory; empty when it cannot be had.
std::string CurrentDirectory();
bool ChangeDirectory(const std::string& path);
// The current directory as a full path; empty when it cannot be had.
std::string CurrentDirectory();
// path made absolute against the current directory; path itself when that fails.
std::string AbsolutePath(const std::string& path);
// The directory of the running executable, from the system, else from argv[0]; empty
// when neither tells.
std::string ExecutableDirectory(const char* argv0);

// What is at a path that is not a plain file.
enum class FileKind {
  kRegular,
  kDirectory,
  kPipe,    // a FIFO, or a pipe handed over as /dev/stdin
  kDevice,  // a character or block device (a terminal, /dev/null)
  kSocket,
  kOther,
};

// The words for a kind that is not a regular file: "a directory", "a pipe", ...
const char* FileKindName(FileKind kind);

// Reads up to limit bytes from the start of a regular file. False when the file cannot
// be opened or read (error: the system's reason), or when it is not a regular file
// (*kind tells what it is; error is empty). Whatever the path names, this never waits: a
// FIFO is not opened in a way that blocks for a writer.
bool ReadFileStart(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                   std::string* error, FileKind* kind);

// True when both paths name one existing file, by identity rather than by name (a hard
// link, another spelling of the path).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace fmthost
