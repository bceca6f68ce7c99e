// Runs the commands in order on one open port.
#pragma once

#include <string>

#include "command_line.h"
#include "exit_code.h"
#include "report.h"

namespace tandorctl {

// Each command's result, with the library's verdict of its exchange: an
// answer that was damaged or for another command is never taken as done.
ExitCode run_session(const Options &options, const std::string &port, const Report &report);

}  // namespace tandorctl
