// Loading the plug-in at run time and finding its exports by their undecorated names.
// The host is never linked against the plug-in, so that it uses the same boundary as
// any other host: the exported names and the calling convention.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/services.h"

namespace fmthost {

// A dynamic library, unloaded when destroyed. Move-only.
class SharedLibrary {
 public:
  using Symbol = void (*)(void);

  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // False, with the system's reason, when the library cannot be loaded.
  bool Load(const std::string& path, std::string* error);
  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of an exported name, or null.
  Symbol Find(const char* name) const;

 private:
  void Unload();

  void* handle_ = nullptr;
};

// The plug-in's exports that a host needs to list, test and extract.
using PrepareFn = void(FMT_CALL*)(const void* services, void* format_info);
using OpenFn = int32_t(FMT_CALL*)(const char* path, const uint8_t* data, int32_t size);
using GetListItemFn = int32_t(FMT_CALL*)(void* item, void* info);
using CloseFn = int32_t(FMT_CALL*)(void* arc_info);
using ExtractFn = int32_t(FMT_CALL*)(const void* options);

// A loaded plug-in with its five exports resolved.
class Plugin {
 public:
  // False, with a message, when the library cannot be loaded or lacks an export.
  bool Load(const std::string& path, std::string* error);
  const std::string& Path() const { return path_; }

  void Prepare(const void* services, void* format_info) const { prepare_(services, format_info); }
  int32_t Open(const char* path, const uint8_t* data, int32_t size) const {
    return open_(path, data, size);
  }
  int32_t GetListItem(void* item, void* info) const { return get_list_item_(item, info); }
  int32_t Close(void* arc_info) const { return close_(arc_info); }
  int32_t Extract(const void* options) const { return extract_(options); }

 private:
  SharedLibrary library_;
  std::string path_;
  PrepareFn prepare_ = nullptr;
  OpenFn open_ = nullptr;
  GetListItemFn get_list_item_ = nullptr;
  CloseFn close_ = nullptr;
  ExtractFn extract_ = nullptr;
};

// The plug-in's file name on this system: libgzfmt.so, or gzfmt.dll.
const char* PluginFileName();

// Where the host looks for the plug-in, in order: beside the executable, then in
// ../lib/gzfmt/ relative to it (where an installation puts it).
std::vector<std::string> PluginCandidates(const std::string& executable_directory);

// Loads the plug-in from explicit_path when one is given, else from the first candidate
// that exists. False, with a message, when none can be loaded.
bool LoadPlugin(const std::string& explicit_path, const std::string& executable_directory,
                Plugin* plugin, std::string* error);

}  // namespace fmthost
