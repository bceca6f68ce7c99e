// The provisioning commands: apply and dump on one or several ports, watch
// for new ports, and the list of ports. Each runs alone on its command line.
#pragma once

#include <optional>
#include <string>

#include "command_line.h"
#include "exit_code.h"
#include "trace_capture.h"

namespace tandorctl {

// nullopt when the command line has nothing to do with provisioning (the
// usual checks apply); otherwise its usage error, "" when there is none.
std::optional<std::string> provisioning_usage_error(const Options &options);

bool is_provisioning(const Options &options);

// port: the one -p port, or the simulator's.
ExitCode run_provisioning(const Options &options, const std::string &port, TraceCapture &traces);

}  // namespace tandorctl
