// Runs the commands in order on one open port.
#pragma once

#include <string>

#include "command_line.h"
#include "exit_code.h"
#include "report.h"
#include "trace_capture.h"

namespace tandorctl {

ExitCode run_session(const Options &options, const std::string &port, TraceCapture &traces, const Report &report);

}  // namespace tandorctl
