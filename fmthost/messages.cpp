#include "fmthost/messages.h"

#include <string_view>

#include "fmthost/display_text.h"
#include "fmthost/paths.h"
#include "fmthost/record_text.h"

namespace fmthost {
namespace {

// The codes as the plug-in sends them; the host alone knows their wording.
enum Code : int32_t {
  kCrcMismatch = 0,
  kMessage = 1,
  kBadData = 4,
  kOutOfMemory = 5,
  kReadError = 6,
  kWriteError = 7,
  kUnknownMethod = 8,
  kCannotCreate = 10,
  kInputFailed = 13,
  kAfterMessage = 15,
};

// "what" alone, or "name: what" when the report names a file. The name comes from the
// archive, so it is shown escaped.
std::string Naming(const char* text, std::string_view what) {
  const std::string_view name = RecordText(text);
  if (name.empty())
    return std::string(what);
  std::string message = DisplayName(name);
  message += ": ";
  message += what;
  return message;
}

// what, with the system's reason after it when there is one.
std::string WithReason(std::string what, const ReportDetails& details) {
  if (!details.reason.empty())
    what += ": " + details.reason;
  return what;
}

std::string CannotCreate(const char* text, const ReportDetails& details) {
  // Identity first: a path that is the archive is the stronger fact, and a full path
  // (with its drive prefix) is no unsafe name.
  if (details.names_archive)
    return Naming(text, "would overwrite the archive being read; skipped");
  if (!RecordText(text).empty()) {
    if (const char* reason = UnsafeNameReason(RecordText(text)))
      return Naming(text, std::string("unsafe name (") + reason + "); skipped");
  }
  return Naming(text, WithReason("cannot create", details));
}

}  // namespace

bool CarriesSystemReason(int32_t code) {
  return code == kReadError || code == kWriteError || code == kCannotCreate;
}

bool IsCreateError(int32_t code) {
  return code == kCannotCreate;
}

bool IsInputFailure(int32_t code) {
  return code == kInputFailed;
}

const char* UnsafeNameReason(std::string_view name) {
  size_t start = 0;
  while (start < name.size() && IsSeparator(name[start]))
    ++start;
  name.remove_prefix(start);
  if (name.empty())
    return "nothing is left of it after the leading separators";
  if (StartsWithDrive(name))
    return "a drive prefix";
  size_t component = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (name.substr(component, i - component) == "..")
        return "a '..' component";
      component = i + 1;
    }
  }
  return nullptr;
}

std::string ErrorMessage(int32_t code, const char* text, const ReportDetails& details) {
  switch (code) {
    case kCrcMismatch:
      return Naming(text, "CRC error: the data is damaged");
    case kMessage:
      return text == nullptr ? std::string("error") : DisplayName(RecordText(text));
    case kBadData:
      return Naming(text, "bad archive data");
    case kOutOfMemory:
      return Naming(text, "out of memory");
    case kReadError:
      return Naming(text, WithReason("read error", details));
    case kWriteError:
      return Naming(text, WithReason("write error", details));
    case kUnknownMethod:
      return Naming(text, "unknown compression method");
    case kCannotCreate:
      return CannotCreate(text, details);
    case kInputFailed:
      return Naming(text, "unexpected end of archive, or the archive could not be read");
    case kAfterMessage:
      return Naming(text, "link target missing or outside the destination; no copy was made");
    default:
      return Naming(text, "error " + std::to_string(code));
  }
}

}  // namespace fmthost
