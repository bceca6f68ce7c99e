// watch: waits for serial ports to appear and applies a profile to each new
// one, on a thread per unit, until Ctrl-C.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "exit_code.h"

namespace tandorctl {

struct WatchSettings {
    std::string profile_file;              // checked already
    std::string log_file;                  // CSV log, "" for none
    std::string port_dir;                  // "" for the system's serial ports
    std::vector<std::string> named_ports;  // present at start, yet to be done
    int baud = 9600;
    bool verbose = false;
};

// Ends on Ctrl-C (after the units under way) with a summary; the exit code is
// the worst of the units', 0 when all went well.
ExitCode run_watch(const WatchSettings &settings, std::FILE *out);

}  // namespace tandorctl
