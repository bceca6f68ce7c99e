// The commands that run alone on their command line: apply and dump on one
// or several ports, watch for new ports, and the list of ports.
#pragma once

#include <string>

#include "command_line.h"
#include "exit_code.h"
#include "trace_capture.h"

namespace tandorctl {

// Runs the one command of a line that runs_alone(); port: the one -p port,
// or the simulator's.
ExitCode run_standalone(const Options &options, const std::string &port, TraceCapture &traces);

}  // namespace tandorctl
