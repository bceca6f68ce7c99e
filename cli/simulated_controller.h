// For --simulate: runs the project's controller-sim, found beside this
// program, on a pseudo-terminal for as long as this object lives.
#pragma once

#include <sys/types.h>
#include <string>

namespace tandorctl {

class SimulatedController {
public:
    // verbose: let the simulator's own messages (not its wire log) through to stderr.
    explicit SimulatedController(bool verbose);
    ~SimulatedController();
    SimulatedController(const SimulatedController &) = delete;
    SimulatedController &operator=(const SimulatedController &) = delete;

    // The pty to open, or empty when the simulator did not start (see error()).
    const std::string &port() const { return port_; }
    const std::string &error() const { return error_; }

private:
    // Unused on Windows, which has no simulator to run.
    [[maybe_unused]] pid_t pid_ = -1;
    [[maybe_unused]] int announcements_ = -1;  // read end of the simulator's stdout
    std::string port_;
    std::string error_;
};

}  // namespace tandorctl
