/*
 * Finds the controller simulator that the test script already started for a given set of options,
 * as a COM port and a wire-log file named in environment variables. The constructor joins the
 * options and looks the result up in a fixed table. It throws when nothing matches or a variable
 * is unset. port_path then hands the port to the code under test, and wire_log and wait_for_log
 * read the simulator's log file afresh on each call.
 */
#include "wine_simulator.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tandor::test {
namespace {

struct Mapped {
    const char *options;
    const char *port_variable;
    const char *log_variable;
};

// Matching is on the whole joined string, so options must come in the order and spelling of a row;
// any other combination has no simulator.
constexpr Mapped kMapped[] = {
    {"", "TANDOR_COM_PORT", "TANDOR_SIM_LOG"},
    {"--no-answer", "TANDOR_COM_SILENT_PORT", "TANDOR_SIM_SILENT_LOG"},
    {"--bad-checksum", "TANDOR_COM_BAD_CHECKSUM_PORT", "TANDOR_SIM_BAD_CHECKSUM_LOG"},
    {"--wrong-reply", "TANDOR_COM_WRONG_REPLY_PORT", "TANDOR_SIM_WRONG_REPLY_LOG"},
    {"--hangup-after 1", "TANDOR_COM_HANGUP_SECOND_PORT", "TANDOR_SIM_HANGUP_SECOND_LOG"},
    {"--misstore lux=1499", "TANDOR_COM_MISSTORE_PORT", "TANDOR_SIM_MISSTORE_LOG"},
    {"--ack-data 0", "TANDOR_COM_ACK0_PORT", "TANDOR_SIM_ACK0_LOG"},
    {"--ack-data 2", "TANDOR_COM_ACK2_PORT", "TANDOR_SIM_ACK2_LOG"},
    {"--echo", "TANDOR_COM_ECHO_PORT", "TANDOR_SIM_ECHO_LOG"},
};

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

SimulatorProcess::SimulatorProcess(const std::vector<std::string> &options) {
    std::string joined;
    // Joins with single spaces: {"--hangup-after", "1"} becomes "--hangup-after 1", and no options
    // give the empty string of the first row.
    for (const std::string &option : options) joined += (joined.empty() ? "" : " ") + option;
    for (const Mapped &mapped : kMapped) {
        if (joined != mapped.options) continue;
        port_ = env(mapped.port_variable);
        const std::string log = env(mapped.log_variable);
        if (port_.empty() || log.empty())
            throw std::runtime_error(std::string(mapped.port_variable) + " or " + mapped.log_variable +
                                     " not set: run scripts/test-sedrake-windows");
        log_path_ = "Z:" + log;  // the Linux file system, as Wine shows it
        return;
    }
    throw std::runtime_error("no simulator under Wine for the options '" + joined + "'");
}

std::string SimulatorProcess::wire_log() const {
    std::ifstream file(log_path_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool SimulatorProcess::wait_for_log(const std::string &needle, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // A do-while, so the log is looked at once even when timeout_ms is zero or negative; after
    // that it polls every 10 ms until the deadline.
    do {
        if (wire_log().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace tandor::test
