// The built plug-in, loaded at run time as a host loads it, so that tests go through
// the real exported boundary and calling convention.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/records.h"
#include "host/services.h"

namespace gzfmt::testing {

class PluginLibrary {
 public:
  using PrepareFn = void(FMT_CALL*)(const void* services, void* format_info);
  using OpenFn = int32_t(FMT_CALL*)(const char* path, const uint8_t* data, int32_t size);
  using GetListItemFn = int32_t(FMT_CALL*)(void* item, void* info);
  using CloseFn = int32_t(FMT_CALL*)(void* arc_info);
  using ExtractFn = int32_t(FMT_CALL*)(const void* options);
  using TarOpenFn = int32_t(FMT_CALL*)(const char* path, const uint8_t* block, int32_t length);

  PluginLibrary();
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }
  // The address of an export, or null.
  void* Symbol(const char* name) const;

  PrepareFn Prepare() const { return reinterpret_cast<PrepareFn>(Symbol("Prepare")); }
  OpenFn Open() const { return reinterpret_cast<OpenFn>(Symbol("Open")); }
  GetListItemFn GetListItem() const {
    return reinterpret_cast<GetListItemFn>(Symbol("GetListItem"));
  }
  CloseFn Close() const { return reinterpret_cast<CloseFn>(Symbol("Close")); }
  ExtractFn Extract() const { return reinterpret_cast<ExtractFn>(Symbol("Extract")); }
  TarOpenFn TarOpen() const { return reinterpret_cast<TarOpenFn>(Symbol("TarOpen")); }
  GetListItemFn TarGetListItem() const {
    return reinterpret_cast<GetListItemFn>(Symbol("TarGetListItem"));
  }
  CloseFn TarClose() const { return reinterpret_cast<CloseFn>(Symbol("TarClose")); }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// What a listing through the plug-in came to.
struct PluginListing {
  int32_t last_result = 0;  // the GetListItem result that ended the list
  int32_t closed = 0;       // Close's result
  std::string format_name;  // what Close wrote
};

// Lists an archive through the loaded plug-in as a host does: Open with the whole file as
// its first bytes (false when Open refuses it), GetListItem into a fresh record until the
// list ends, each item handed to `each`, then Close.
bool ListThroughPlugin(const PluginLibrary& plugin, const std::string& path,
                       const std::function<void(host::ListItemRef)>& each, PluginListing* outcome);

}  // namespace gzfmt::testing
