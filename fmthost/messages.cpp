#include "fmthost/messages.h"

#include <string_view>

#include "fmthost/display_text.h"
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

}  // namespace

std::string ErrorMessage(int32_t code, const char* text) {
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
      return Naming(text, "read error");
    case kWriteError:
      return Naming(text, "write error");
    case kUnknownMethod:
      return Naming(text, "unknown compression method");
    case kCannotCreate:
      return Naming(text, "cannot create");
    case kInputFailed:
      return Naming(text, "unexpected end of archive, or the archive could not be read");
    case kAfterMessage:
      return Naming(text, "link target missing; no copy was made");
    default:
      return Naming(text, "error " + std::to_string(code));
  }
}

}  // namespace fmthost
