/*
 * Loads the binary at GZFMT_PLUGIN_PATH for the lifetime of one object and finds its exports by
 * name. ListThroughPlugin calls them in the order Open, GetListItem, Close. It needs a plug-in
 * that loaded, because the looked-up pointers are called as they come.
 */
#include "tests/support/plugin_library.h"

#include <algorithm>
#include <vector>

#include "host/codes.h"
#include "tests/support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace gzfmt::testing {

PluginLibrary::PluginLibrary() {
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(::LoadLibraryA(GZFMT_PLUGIN_PATH));
  if (handle_ == nullptr)
    error_ = "LoadLibraryA failed for " GZFMT_PLUGIN_PATH;
#else
  // RTLD_NOW resolves the functions the plug-in needs at load time, so a missing one fails here
  // and not in the middle of a test.
  handle_ = ::dlopen(GZFMT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr)
    error_ = ::dlerror();
#endif
}

PluginLibrary::~PluginLibrary() {
  if (handle_ == nullptr)
    return;
#if defined(_WIN32)
  ::FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  ::dlclose(handle_);
#endif
}

void* PluginLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr)
    return nullptr;
#if defined(_WIN32)
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
  return ::dlsym(handle_, name);
#endif
}

bool ListThroughPlugin(const PluginLibrary& plugin, const std::string& path,
                       const std::function<void(host::ListItemRef)>& each, PluginListing* outcome) {
  const std::vector<uint8_t> archive = ReadFile(path);
  // On a refusal Close is not called and *outcome stays untouched.
  if (plugin.Open()(path.c_str(), archive.data(), static_cast<int32_t>(archive.size())) != 1)
    return false;
  std::vector<uint8_t> item(host::ListItemRef::kRecordSize, 0);
  std::vector<uint8_t> info(400, 0);
  int32_t result = 0;
  while ((result = plugin.GetListItem()(item.data(), info.data())) == host::kListItem) {
    each(host::ListItemRef(item.data()));
    // Cleared so that a field the plug-in leaves unwritten can't show the previous item's value.
    std::fill(item.begin(), item.end(), 0);
  }
  std::vector<uint8_t> arc_info(64, 0);
  outcome->last_result = result;
  outcome->closed = plugin.Close()(arc_info.data());
  outcome->format_name = reinterpret_cast<const char*>(arc_info.data());
  return true;
}

}  // namespace gzfmt::testing
