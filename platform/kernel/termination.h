// The signals that ask a process to end from outside (SIGHUP, SIGTERM,
// SIGINT), taken as a request that the message loop carries out as at the
// end of its input: temporaries removed, the terminal given back. Internal
// to the platform.
#pragma once

namespace ce::kernel {

// Catches the three signals, except one that is ignored (nohup): it stays
// ignored. A second one before the first was carried out ends the process
// at once, with the signal's own action, after RestoreOnSecondSignal's
// function has run.
void CatchTerminationSignals();
// The signal that asked the process to end, 0 while none did.
int TerminationRequested();
// A descriptor that becomes readable when a request came, so a wait wakes
// for it; -1 while the signals are not caught.
int TerminationFd();
// What a second signal runs before the process ends (only async-signal-safe
// calls), or null.
void RestoreOnSecondSignal(void (*restore)());
// Whether `sig` is one of the three and caught here.
bool CatchesTermination(int sig);

}  // namespace ce::kernel
