// The user's wish to stop: Ctrl-C, or a "cancel" answer. The plug-in polls it through
// IsCancelled and raises it through CancelOperation.
#pragma once

namespace fmthost {

// Makes Ctrl-C raise the cancelled state instead of ending the process. A second Ctrl-C
// ends it as usual, so a plug-in that stops polling cannot trap the user.
void InstallInterruptHandler();

bool Cancelled();
void RequestCancel();
// Back to "not cancelled"; for a new operation (and for tests).
void ClearCancel();

}  // namespace fmthost
