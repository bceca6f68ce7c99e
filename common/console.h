// The terminal the user runs tandorctl from: Ctrl-C, and whether progress
// signs make sense there. One implementation per platform.
#pragma once

namespace tandorctl {

// From now on SIGINT and SIGTERM (Ctrl-C, Ctrl-Break) only set a flag that
// interrupted() reports.
void catch_interrupts();
bool interrupted();

// For a thread that works on a unit: Ctrl-C is left to the thread that
// watches for it, so that it never cuts short a wait of the library's.
void leave_interrupts_to_other_threads();

// Whether standard error is a terminal, so a spinner may be drawn there.
bool stderr_is_terminal();

}  // namespace tandorctl
