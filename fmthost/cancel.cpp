#include "fmthost/cancel.h"

#include <atomic>
#include <csignal>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fmthost {
namespace {

// Set from a signal handler (POSIX) or from the console's handler thread (Windows):
// a lock-free atomic is safe in both.
std::atomic<bool> cancelled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#if defined(_WIN32)

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;
  // The second press goes to the default handler, which ends the process.
  return cancelled.exchange(true) ? FALSE : TRUE;
}

#else

void OnInterrupt(int /*signal*/) {
  cancelled.store(true);
}

#endif

}  // namespace

void InstallInterruptHandler() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One-shot: the handler falls back to the default after the first signal. No
  // SA_RESTART, so that a prompt waiting for input returns at once.
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(SIGINT, &action, nullptr);
#endif
}

bool Cancelled() {
  return cancelled.load();
}

void RequestCancel() {
  cancelled.store(true);
}

void ClearCancel() {
  cancelled.store(false);
}

}  // namespace fmthost
