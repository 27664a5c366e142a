#include "fmthost/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fmthost/paths.h"

namespace fmthost {

#if defined(_WIN32)

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool ChangeDirectory(const std::string& path) {
  return SetCurrentDirectoryA(path.c_str()) != 0;
}

std::string AbsolutePath(const std::string& path) {
  char full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
  if (length == 0 || length >= sizeof(full))
    return path;
  return std::string(full, length);
}

std::string ExecutableDirectory(const char* argv0) {
  char module[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, module, sizeof(module));
  std::string path = length > 0 && length < sizeof(module) ? std::string(module, length)
                     : argv0 != nullptr                    ? std::string(argv0)
                                                           : std::string();
  const char* name = PointToFileName(path.c_str());
  path.resize(static_cast<size_t>(name - path.c_str()));
  return path;
}

#else

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool ChangeDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/')
    return path;
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return path;
    buffer.resize(buffer.size() * 2);
  }
  std::string absolute(buffer.data());
  if (absolute.empty() || absolute.back() != '/')
    absolute += '/';
  return absolute + path;
}

std::string ExecutableDirectory(const char* argv0) {
  std::string path;
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length > 0 && static_cast<size_t>(length) < buffer.size())
    path.assign(buffer.data(), static_cast<size_t>(length));
  else if (argv0 != nullptr && std::strchr(argv0, '/') != nullptr)
    path = argv0;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#endif

bool ReadFileStart(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                   std::string* error) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (file == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->resize(limit);
  const size_t got = std::fread(bytes->data(), 1, limit, file.get());
  if (std::ferror(file.get()) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->resize(got);
  return true;
}

}  // namespace fmthost
