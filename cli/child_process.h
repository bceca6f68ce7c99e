// tandorctl running itself in child processes: the library holds one port
// per process, so each port gets a process of its own. One implementation
// per platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exit_code.h"

namespace tandorctl {

struct Child {
    std::intptr_t id = -1;  // the platform's process id or handle
    int output = -1;        // reading end of the child's stdout
    std::string out;        // its stdout so far
    bool running = false;
    ExitCode code = ExitCode::ok;  // once it has ended
    std::string problem;           // why it ended abnormally, if it did
};

// Runs this program's command line args in a child process. The child ignores Ctrl-C, so that an
// interrupted parent can let it finish its unit; its stderr goes to the
// parent's when pass_stderr is set, else nowhere. false with a reason in
// child.problem when it could not be started.
bool start_self(const std::vector<std::string> &args, bool pass_stderr, Child &child);

// Waits until a running child ends or timeout_ms pass (-1: until one ends),
// collecting their output meanwhile. Returns how many children ended (their
// running is then false): 0 on time-out, interruption or none running.
int wait_for_child(const std::vector<Child *> &children, int timeout_ms);

}  // namespace tandorctl
