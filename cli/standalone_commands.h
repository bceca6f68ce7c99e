// The commands that run alone on their command line: apply and dump on one
// or several ports, watch for new ports, and the list of ports.
#pragma once

#include <string>

#include "command_line.h"
#include "exit_code.h"
#include "trace_capture.h"

namespace tandorctl {

// What a command that runs alone gets: the command line, the one -p port
// (or the simulator's), the command itself, and where its output goes.
struct AloneRun {
    const Options &options;
    const std::string &port;
    const Invocation &call;
    TraceCapture &traces;
};

// Runs the one command of a line that runs_alone(), by its table entry.
ExitCode run_standalone(const Options &options, const std::string &port, TraceCapture &traces);

// The commands that run alone, as the command table names them.
ExitCode apply_command(const AloneRun &run);
ExitCode dump_command(const AloneRun &run);
ExitCode watch_command(const AloneRun &run);
ExitCode ports_command(const AloneRun &run);

}  // namespace tandorctl
