// The user's wish to stop: Ctrl-C, or a "cancel" answer. The plug-in polls it through
// IsCancelled and raises it through CancelOperation.
//
// The first Ctrl-C raises the cancelled state: the plug-in stops at its next check and
// removes the output it was writing. A second Ctrl-C ends fmthost at once, so that a
// plug-in that stops polling cannot trap the user; that exit removes the output being
// written as well (only a file this run created or replaced: see SetCurrentOutput).
//
// How the second Ctrl-C ends the process:
// - POSIX: in the signal handler itself. It can do little safely: it unlinks the output
//   (unlink is async-signal-safe; the path sits in a preallocated buffer that the main
//   line publishes with an atomic flag, so the handler never reads a half-written path)
//   and then dies by SIGINT, as a shell expects of an interrupted program. Flushing stdio
//   there is not safe (the interrupted code may hold the stream's lock), so standard
//   output is line-buffered instead (main), and nothing complete is left in its buffer.
//   The plug-in's half-written buffer is lost with the process, and the unlinked file with
//   it.
// - Windows: the console handler runs on a thread of its own, and an open file cannot be
//   deleted there (the plug-in's stream does not share deletion). The handler marks the
//   exit as forced and waits briefly; the main thread leaves at the plug-in's next service
//   call (EndIfForcedExit), where the plug-in is between calls of its own: it flushes
//   standard output, closes the open streams (the plug-in's output among them: both use
//   the one C runtime), deletes the output and exits. A plug-in that makes no service call
//   in that time is ended by the default handler, and its output stays.
#pragma once

namespace fmthost {

// Makes Ctrl-C raise the cancelled state instead of ending the process, and a second
// Ctrl-C end it as described above.
void InstallInterruptHandler();

bool Cancelled();
void RequestCancel();
// Back to "not cancelled", and no Ctrl-C seen; for a new operation (and for tests).
void ClearCancel();

// The output the plug-in may be writing now, with the system's separators; it is removed
// when a second Ctrl-C ends the process. path must fit kCurrentOutputCapacity (with its
// terminating zero), or nothing is kept. Set it only for a file this run creates or
// replaces: an existing file that is kept must never be the current output.
void SetCurrentOutput(const char* path);
// No output is being written (the next item begins, the plug-in could not create it, or
// the operation ended).
void ClearCurrentOutput();
// The current output, or null; for tests.
const char* CurrentOutput();
inline constexpr unsigned kCurrentOutputCapacity = 4096;

// Called first thing by every service slot: on Windows, ends the process when a second
// Ctrl-C asked for it (see above). Elsewhere it does nothing, since the handler ends the
// process itself.
void EndIfForcedExit();

}  // namespace fmthost
