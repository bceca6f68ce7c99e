// What the Windows console handling shares with the other Windows parts:
// the event that a Ctrl-C or Ctrl-Break sets, so that a pending wait for a
// child ends early as a signal ends poll() on POSIX; the system's words for
// an error.
#pragma once

#include <windows.h>

#include <string>

namespace tandorctl {

// An auto-reset event: an interruption ends one wait (the one under way, or
// the next when none is), after which waits run their course again, as on
// POSIX where a signal interrupts only the wait it arrives in.
HANDLE interrupt_event();

// The system's message for a GetLastError() code, in UTF-8.
std::string system_error_text(DWORD code);

}  // namespace tandorctl
