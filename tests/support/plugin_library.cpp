#include "tests/support/plugin_library.h"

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

}  // namespace gzfmt::testing
