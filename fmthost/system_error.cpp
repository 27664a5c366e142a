/*
 * Reads, clears and words the calling thread's last system error, kept by GetLastError on Windows
 * and by errno elsewhere, with 0 meaning no error in both.
 */
#include "fmthost/system_error.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fmthost {

#if defined(_WIN32)

uint32_t LastSystemError() {
  return ::GetLastError();
}

void ClearSystemError() {
  ::SetLastError(0);
}

std::string SystemErrorText(uint32_t error) {
  if (error == 0)
    return {};
  char text[512] = {};
  // Inserts such as %1 are left alone because no arguments are passed for them. On failure the
  // length is 0, so the reason stays empty and the error number is given instead.
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof(text), nullptr);
  std::string reason(text, length);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == '.' || reason.back() == ' '))
    reason.pop_back();
  return reason.empty() ? "system error " + std::to_string(error) : reason;
}

#else

uint32_t LastSystemError() {
  return static_cast<uint32_t>(errno);
}

void ClearSystemError() {
  errno = 0;
}

std::string SystemErrorText(uint32_t error) {
  if (error == 0)
    return {};
  return std::strerror(static_cast<int>(error));
}

#endif

}  // namespace fmthost
