// The reason the system gave for a failed call: errno on POSIX systems, GetLastError on
// Windows. The plug-in runs in fmthost's process, so when it reports a failed write or
// create, the value its failed call left is still there for the host to read, as long as
// the host reads it before making calls of its own.
#pragma once

#include <cstdint>
#include <string>

namespace fmthost {

// The current value; 0 when nothing has failed since it was last cleared.
uint32_t LastSystemError();
// Sets it to 0, so that a later report sees only what failed after this point.
void ClearSystemError();
// The system's wording for error, without a trailing period or line end; empty for 0.
std::string SystemErrorText(uint32_t error);

// Clears the system error when it goes out of scope. Every service slot holds one, so
// that what the host's own work leaves behind (a terminal check on a stream sets errno,
// for one) never reaches a later report as the plug-in's reason.
class ClearSystemErrorOnReturn {
 public:
  ClearSystemErrorOnReturn() = default;
  ~ClearSystemErrorOnReturn() { ClearSystemError(); }
  ClearSystemErrorOnReturn(const ClearSystemErrorOnReturn&) = delete;
  ClearSystemErrorOnReturn& operator=(const ClearSystemErrorOnReturn&) = delete;
};

}  // namespace fmthost
