/*
 * Opens the plug-in's dynamic library and resolves the five exports through which the host drives
 * it. LoadPlugin picks a path, Plugin::Load opens it through a SharedLibrary of its own, and the
 * function pointers are stored only after every lookup has succeeded, so a failed load leaves the
 * Plugin as it was. The pointers are valid only while the library they came from stays loaded,
 * which is why Plugin holds both. The Windows and dlopen halves define the same functions, and one
 * of them is compiled.
 */
#include "fmthost/plugin_loader.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "fmthost/file_system.h"
#include "fmthost/paths.h"

namespace fmthost {
namespace {

// A path without a separator would send the loader searching the system's library
// path; the user means the file in the current directory.
std::string AsFilePath(const std::string& path) {
  for (const char c : path) {
    if (IsSeparator(c))
      return path;
  }
#if defined(_WIN32)
  return ".\\" + path;
#else
  // "libgzfmt.so" becomes "./libgzfmt.so", while "lib/libgzfmt.so" has already been returned
  // unchanged above.
  return "./" + path;
#endif
}

// Every export has a function type of its own; void (*)(void) is the neutral type in
// between, which compilers accept for any function pointer.
template <typename Fn>
Fn As(SharedLibrary::Symbol symbol) {
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace

SharedLibrary::~SharedLibrary() {
  Unload();
}

// The source is left with a null handle, so only one of the two destructors unloads the library.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // The library held so far goes first, since overwriting its handle would leak it. Without the
    // self-move test this would unload the very library that is to be kept.
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

#if defined(_WIN32)

bool SharedLibrary::Load(const std::string& path, std::string* error) {
  // Unloading before the attempt means that a failed Load leaves the object empty, not holding the
  // earlier library.
  Unload();
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "cannot load " + path + " (system error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  handle_ = reinterpret_cast<void*>(module);
  return true;
}

SharedLibrary::Symbol SharedLibrary::Find(const char* name) const {
  if (handle_ == nullptr)
    return nullptr;
  return reinterpret_cast<Symbol>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
}

void SharedLibrary::Unload() {
  if (handle_ != nullptr)
    FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

const char* PluginFileName() {
  return "gzfmt.dll";
}

#else

bool SharedLibrary::Load(const std::string& path, std::string* error) {
  Unload();
  // RTLD_LOCAL: the plug-in's symbols stay its own; RTLD_NOW: a missing dependency shows
  // here, not in the middle of an extraction.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror() clears its message once it is read and may return null, so the result is kept and
    // tested before a string is made from it.
    const char* reason = ::dlerror();
    *error = reason != nullptr ? std::string(reason) : "cannot load " + path;
    return false;
  }
  return true;
}

SharedLibrary::Symbol SharedLibrary::Find(const char* name) const {
  if (handle_ == nullptr)
    return nullptr;
  return reinterpret_cast<Symbol>(::dlsym(handle_, name));
}

void SharedLibrary::Unload() {
  if (handle_ != nullptr)
    ::dlclose(handle_);
  handle_ = nullptr;
}

const char* PluginFileName() {
  return "libgzfmt.so";
}

#endif

bool Plugin::Load(const std::string& path, std::string* error) {
  SharedLibrary library;
  if (!library.Load(AsFilePath(path), error))
    return false;
  const char* missing = nullptr;
  // Remembers only the first name that is not found: with Open and Close both absent, the message
  // names Open. The lookups carry on after a miss, and the single test below covers all five.
  const auto find = [&](const char* name) {
    SharedLibrary::Symbol symbol = library.Find(name);
    if (symbol == nullptr && missing == nullptr)
      missing = name;
    return symbol;
  };
  const auto prepare = As<PrepareFn>(find("Prepare"));
  const auto open = As<OpenFn>(find("Open"));
  const auto get_list_item = As<GetListItemFn>(find("GetListItem"));
  const auto close = As<CloseFn>(find("Close"));
  const auto extract = As<ExtractFn>(find("Extract"));
  if (missing != nullptr) {
    *error = path + " is not a gzfmt plug-in: it has no export " + missing;
    return false;
  }
  // Nothing returns early from here on. The move unloads the library of an earlier Load, so the
  // old function pointers dangle until the assignments below have replaced all five.
  library_ = std::move(library);
  path_ = path;
  prepare_ = prepare;
  open_ = open;
  get_list_item_ = get_list_item;
  close_ = close;
  extract_ = extract;
  return true;
}

std::vector<std::string> PluginCandidates(const std::string& executable_directory) {
  if (executable_directory.empty())
    return {};
  const std::string name = PluginFileName();
#if defined(_WIN32)
  // The Windows loader wants '\' in a path it is given.
  const char* installed = "..\\lib\\gzfmt\\";
#else
  const char* installed = "../lib/gzfmt/";
#endif
  // The parts are joined without adding a separator, so executable_directory has to end in one:
  // "/opt/bin/" gives "/opt/bin/libgzfmt.so", then "/opt/bin/../lib/gzfmt/libgzfmt.so".
  return {executable_directory + name, executable_directory + installed + name};
}

bool LoadPlugin(const std::string& explicit_path, const std::string& executable_directory,
                Plugin* plugin, std::string* error) {
  if (!explicit_path.empty())
    return plugin->Load(explicit_path, error);
  const std::vector<std::string> candidates = PluginCandidates(executable_directory);
  for (const std::string& candidate : candidates) {
    // The first candidate that exists decides: if it fails to load, its error is returned and the
    // next one is not tried.
    if (PathExists(candidate))
      return plugin->Load(candidate, error);
  }
  std::string looked;
  for (const std::string& candidate : candidates)
    looked += (looked.empty() ? "" : ", ") + candidate;
  *error = std::string("cannot find the plug-in ") + PluginFileName() +
           (looked.empty() ? std::string() : " (looked for " + looked + ")") +
           "; name it with --plugin PATH";
  return false;
}

}  // namespace fmthost
