// The simulators scripts/wine.sh started for the tests under Wine, found
// by their options:
//   (none)             TANDOR_COM_PORT, TANDOR_SIM_LOG
//   --no-answer        TANDOR_COM_SILENT_PORT, TANDOR_SIM_SILENT_LOG
//   ... one row of kMapped each.
// They live as long as the script's run, so their settings carry from one
// test to the next.
#include "simulator_process.h"

#include <cstdlib>
#include <stdexcept>

namespace tandor::test {
namespace {

struct Mapped {
    const char *options;
    const char *port_variable;
    const char *log_variable;
};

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

SimulatorProcess::SimulatorProcess(std::vector<std::string> extra_args) {
    std::string joined;
    for (const std::string &option : extra_args) joined += (joined.empty() ? "" : " ") + option;
    for (const Mapped &mapped : kMapped) {
        if (joined != mapped.options) continue;
        port_path_ = env(mapped.port_variable);
        const std::string log = env(mapped.log_variable);
        if (port_path_.empty() || log.empty())
            throw std::runtime_error(std::string(mapped.port_variable) + " or " + mapped.log_variable +
                                     " not set: run scripts/test-sedrake-windows");
        log_path_ = "Z:" + log;  // the Linux file system, as Wine shows it
        return;
    }
    throw std::runtime_error("no simulator under Wine for the options '" + joined + "'");
}

// The script stops the simulators when its run ends.
SimulatorProcess::~SimulatorProcess() = default;

}  // namespace tandor::test
