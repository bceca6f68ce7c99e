// The controller simulators of Sedrake's tests under Wine. A Windows program
// cannot start controller-sim on a pseudo-terminal itself: the script that
// runs the tests (scripts/test-sedrake-windows) starts one simulator per
// behaviour, maps each to a COM port, and names port and wire log in the
// environment. This class offers the Linux fixture's interface over them;
// the options pick the simulator:
//   (none)             TANDOR_COM_PORT, TANDOR_SIM_LOG
//   --no-answer        TANDOR_COM_SILENT_PORT, TANDOR_SIM_SILENT_LOG
//   --bad-checksum     TANDOR_COM_BAD_CHECKSUM_PORT, TANDOR_SIM_BAD_CHECKSUM_LOG
//   --wrong-reply      TANDOR_COM_WRONG_REPLY_PORT, TANDOR_SIM_WRONG_REPLY_LOG
//   --hangup-after 1   TANDOR_COM_HANGUP_SECOND_PORT, TANDOR_SIM_HANGUP_SECOND_LOG
//   --misstore lux=1499  TANDOR_COM_MISSTORE_PORT, TANDOR_SIM_MISSTORE_LOG
// The simulators live as long as the script's run, so their settings carry
// from one test to the next.
#pragma once

#include <string>
#include <vector>

namespace tandor::test {

class SimulatorProcess {
public:
    // Throws std::runtime_error when no simulator with these options was set up.
    explicit SimulatorProcess(const std::vector<std::string> &options = {});

    const std::string &port_path() const { return port_; }
    std::string wire_log() const;
    bool wait_for_log(const std::string &needle, int timeout_ms) const;

private:
    std::string port_;
    std::string log_path_;  // a Windows path (Wine's drive Z:)
};

}  // namespace tandor::test
