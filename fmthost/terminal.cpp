#include "fmthost/terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fmthost {

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
  // _isatty is true for any character device, the NUL device included; only a console
  // has a console mode, so ask for that as well.
  const int descriptor = _fileno(stream);
  if (_isatty(descriptor) == 0)
    return false;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), &mode) != 0;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

}  // namespace fmthost
