#include "fmthost/cancel.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fmthost {
namespace {

// Set from a signal handler (POSIX) or from the console's handler thread (Windows):
// lock-free atomics are safe in both.
std::atomic<bool> cancelled{false};
std::atomic<bool> interrupted_once{false};  // a Ctrl-C has come; the next one ends fmthost
static_assert(std::atomic<bool>::is_always_lock_free);

// The current output. The main line clears current_output_valid before it writes the
// buffer and sets it afterwards, so the interrupt path reads the buffer only when it
// holds a whole path.
char current_output[kCurrentOutputCapacity];
std::atomic<bool> current_output_valid{false};

#if defined(_WIN32)

// The status the default handler ends a process with after Ctrl-C.
constexpr UINT kControlCExit = 0xC000013AU;
// How long the handler thread waits for the main thread to leave at a service call.
constexpr DWORD kForcedExitWaitMs = 2000;

std::atomic<bool> forced_exit{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;
  if (!interrupted_once.exchange(true)) {
    cancelled.store(true);
    return TRUE;
  }
  forced_exit.store(true);
  ::Sleep(kForcedExitWaitMs);
  // Still here: the plug-in made no service call. The default handler ends the process.
  return FALSE;
}

#else

void OnInterrupt(int signal_number) {
  if (!interrupted_once.exchange(true)) {
    cancelled.store(true);
    return;
  }
  if (current_output_valid.load())
    ::unlink(current_output);
  // Die by the signal: with the default action restored, the raised signal (blocked while
  // this handler runs) ends the process as soon as the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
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
  // No SA_RESTART, so that a prompt waiting for input returns at once.
  action.sa_flags = 0;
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
  interrupted_once.store(false);
}

void SetCurrentOutput(const char* path) {
  current_output_valid.store(false);
  const size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof(current_output))
    return;
  std::memcpy(current_output, path, length + 1);
  current_output_valid.store(true);
}

void ClearCurrentOutput() {
  current_output_valid.store(false);
}

const char* CurrentOutput() {
  return current_output_valid.load() ? current_output : nullptr;
}

void EndIfForcedExit() {
#if defined(_WIN32)
  if (!forced_exit.load())
    return;
  std::fflush(stdout);
  std::fflush(stderr);
  _fcloseall();
  if (current_output_valid.load())
    ::DeleteFileA(current_output);
  ::ExitProcess(kControlCExit);
#endif
}

}  // namespace fmthost
