// What the Windows console handling shares with the Windows child processes:
// the event that a Ctrl-C or Ctrl-Break sets, so that a pending wait for a
// child ends early as a signal ends poll() on POSIX.
#pragma once

#include <windows.h>

namespace tandorctl {

// An auto-reset event: an interruption ends one wait (the one under way, or
// the next when none is), after which waits run their course again, as on
// POSIX where a signal interrupts only the wait it arrives in.
HANDLE interrupt_event();

}  // namespace tandorctl
