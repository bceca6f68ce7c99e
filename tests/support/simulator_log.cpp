// The wire log of a simulator, the same file on every platform.
#include "simulator_process.h"
#include "test_text.h"

#include <chrono>
#include <thread>

namespace tandor::test {

std::string SimulatorProcess::wire_log() const { return read_file(log_path_); }

bool SimulatorProcess::wait_for_log(const std::string &needle, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (wire_log().find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace tandor::test
