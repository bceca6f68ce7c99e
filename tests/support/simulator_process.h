// controller-sim for a test, on Linux and under Wine alike.
//
// On Linux the constructor starts one on a fresh pty with its wire log in a
// temporary file, and the destructor stops it (it also dies with the test
// process should that crash): simulator_process_posix.cpp.
//
// Under Wine a Windows program cannot start one on a pseudo-terminal: the
// script that runs the tests (scripts/wine.sh) starts one per behaviour,
// maps each to a COM port and names port and wire log in the environment;
// the constructor takes the one started with the same options, and it
// outlives the test: simulator_process_wine.cpp.
#pragma once

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace tandor::test {

class SimulatorProcess {
public:
    // The simulator with "--log <file>" and extra_args, once it has named
    // its device. Throws std::runtime_error when there is none.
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

#if !defined(_WIN32)
    // SIGTERM, a bounded wait, then SIGKILL. Idempotent; the log stays
    // readable until destruction. Returns the exit status (-1: killed).
    int stop();
#endif

private:
#if !defined(_WIN32)
    pid_t pid_ = -1;
    int exit_status_ = -1;
#endif
    std::string port_path_;
    std::string log_path_;  // under Wine a Windows path (drive Z:)
};

}  // namespace tandor::test
