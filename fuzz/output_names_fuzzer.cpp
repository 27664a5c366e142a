// Fuzz target for the output-name and link-target rules (plugin/output_names.h). The input
// is split at its first zero byte: the part before is a stored name (whose directory,
// once accepted, is a link's directory), the part after a link target.
//
// Separators are those of the system the target runs on: '/' and '\' on Windows, '/'
// alone on Linux. An accepted output name must point into the stored name behind its
// leading separators only, and must not be empty, start with a separator or have a ".."
// component; on Windows also not start with a drive or have a component that reaches the
// parent as Windows reads it (trailing dots and spaces dropped) or names a device. A
// resolved link target must be relative with '/' separators, without empty, "." or ".."
// components (on Windows also without a '\', a drive or a device), and must be refused
// whenever the target, read component by component from the link's directory (or from
// the root after a leading separator), climbs above the root.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/output_names.h"
#include "tests/support/system_names.h"

namespace {

constexpr const char* kTarget = "output_names_fuzzer";

void Check(bool condition, const char* what) {
  if (!condition)
    gzfmt::fuzz::Fail(kTarget, what);
}

using gzfmt::testing::kWindowsNames;

bool IsSeparator(char c) {
  return gzfmt::testing::IsSystemSeparator(c);
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The component as the system opens it. On Windows one made of dots and spaces with two
// dots or more reaches the parent, and any other loses its trailing dots and spaces ("."
// stays); Linux takes it as it is.
std::string_view AsTheSystemOpensIt(std::string_view component) {
  if (!kWindowsNames)
    return component;
  size_t dots = 0;
  bool only_dots_and_spaces = true;
  for (const char c : component) {
    dots += c == '.' ? 1u : 0u;
    only_dots_and_spaces = only_dots_and_spaces && (c == '.' || c == ' ');
  }
  if (only_dots_and_spaces)
    return dots >= 2 ? ".." : component;
  size_t end = component.size();
  while (end > 0 && (component[end - 1] == '.' || component[end - 1] == ' '))
    --end;
  return component.substr(0, end);
}

// Whether the component opens a device: on Windows alone, which has such names.
bool NamesADevice(std::string_view component) {
  if (!kWindowsNames)
    return false;
  std::string base;
  for (const char c : component) {
    if (c == '.' || c == ':')
      break;
    base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  while (!base.empty() && base.back() == ' ')
    base.pop_back();
  static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",
                                         "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",
                                         "COM9", "LPT1", "LPT2", "LPT3", "LPT4",   "LPT5",
                                         "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (base == device)
      return true;
  }
  // The superscripts one to three are port digits as well, in code page 1252 and in UTF-8.
  for (const char* port : {"COM", "LPT"}) {
    for (const char* digit : {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
      if (base == std::string(port) + digit)
        return true;
    }
  }
  return false;
}

bool HasDrive(std::string_view path) {
  return kWindowsNames && path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
         path[1] == ':';
}

void CheckOutputName(const std::string& stored) {
  const char* safe = gzfmt::plugin::SafeOutputName(stored.c_str());
  if (safe == nullptr)
    return;
  const size_t skipped = static_cast<size_t>(safe - stored.c_str());
  Check(skipped <= stored.size(), "the safe name points outside the stored one");
  for (size_t i = 0; i < skipped; ++i)
    Check(IsSeparator(stored[i]), "more than leading separators were dropped");
  const std::string_view name(safe);
  Check(!name.empty(), "an empty name was accepted");
  Check(!IsSeparator(name[0]), "a name with a leading separator was accepted");
  Check(!HasDrive(name), "a name with a drive was accepted");
  for (const std::string_view component : Components(name)) {
    Check(AsTheSystemOpensIt(component) != "..", "a name reaching the parent was accepted");
    Check(!NamesADevice(component), "a device name was accepted");
  }
}

// Whether reading target from the link's directory climbs above the root at some point.
bool ClimbsAboveTheRoot(std::string_view directory, std::string_view target) {
  long depth = 0;
  auto walk = [&depth](std::string_view path) {
    for (const std::string_view component : Components(path)) {
      if (component == "..") {
        if (--depth < 0)
          return true;
      } else if (!component.empty() && component != ".") {
        ++depth;
      }
    }
    return false;
  };
  if (!target.empty() && IsSeparator(target[0]))
    return walk(target);
  return walk(directory) || walk(target);
}

void CheckLinkTarget(const std::string& directory, const std::string& target) {
  char resolved[256];
  std::memset(resolved, 0x5A, sizeof(resolved));
  const bool accepted = gzfmt::plugin::ResolveLinkTarget(directory.c_str(), target.c_str(),
                                                         resolved, sizeof(resolved));
  if (ClimbsAboveTheRoot(directory, target))
    Check(!accepted, "a target that climbs above the root was accepted");
  if (!accepted)
    return;
  Check(std::memchr(resolved, 0, sizeof(resolved)) != nullptr, "the result overran its room");
  const std::string_view path(resolved);
  if (path.empty())
    return;  // the root itself
  Check(path.front() != '/' && path.back() != '/', "a separator at either end");
  Check(!kWindowsNames || path.find('\\') == std::string_view::npos, "a backslash in the result");
  Check(!HasDrive(path), "a drive in the result");
  for (const std::string_view component : Components(path)) {
    Check(!component.empty() && component != "." && component != "..",
          "an empty, '.' or '..' component in the result");
    Check(AsTheSystemOpensIt(component) != "..", "a component that the system reads as '..'");
    Check(!NamesADevice(component), "a device in the result");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string first = input.substr(0, zero);
  const std::string second = zero == std::string::npos ? "" : input.substr(zero + 1).c_str();
  CheckOutputName(first);
  CheckOutputName(second);
  // A link's directory is that of its output name, which passed SafeOutputName.
  const char* link_name = gzfmt::plugin::SafeOutputName(first.c_str());
  std::string directory = link_name == nullptr ? "" : link_name;
  while (!directory.empty() && !IsSeparator(directory.back()))
    directory.pop_back();
  CheckLinkTarget(directory, second);
  return 0;
}
