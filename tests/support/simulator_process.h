// Runs controller-sim for a test: started by the constructor on a fresh pty
// with its wire log in a temporary file, stopped by the destructor (also
// when the test fails; it dies with the test process if that crashes).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tandor::test {

class SimulatorProcess {
public:
    // Starts the simulator with "--log <temp file>" and extra_args, and waits
    // for the device path it prints. Throws std::runtime_error on failure.
    explicit SimulatorProcess(std::vector<std::string> extra_args = {});
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    const std::string &port_path() const { return port_path_; }
    const std::string &log_path() const { return log_path_; }

    // The wire log as written so far.
    std::string wire_log() const;
    // Polls the wire log until it contains needle; false after timeout_ms.
    bool wait_for_log(const std::string &needle, int timeout_ms) const;

    // SIGTERM, a bounded wait, then SIGKILL. Idempotent; the log stays
    // readable until destruction. Returns the exit status (-1: killed).
    int stop();

private:
    pid_t pid_ = -1;
    int exit_status_ = -1;
    std::string port_path_;
    std::string log_path_;
};

}  // namespace tandor::test
