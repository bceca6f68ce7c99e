// The terminal the user runs tandorctl from: Ctrl-C, and whether progress
// signs make sense there. One implementation per platform.
#pragma once

namespace tandorctl {

// From now on SIGINT and SIGTERM (Ctrl-C, Ctrl-Break) only set a flag that
// interrupted() reports, and interrupt a pending wait in child_process.h.
void catch_interrupts();
bool interrupted();

// Whether standard error is a terminal, so a spinner may be drawn there.
bool stderr_is_terminal();

}  // namespace tandorctl
