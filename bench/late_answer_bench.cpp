// tandor-bench-late: how long the line must stay quiet after an exchange
// without a valid answer before the next request goes out. Against
// controller-sim answering every request DELAY ms late, register 0x10 is read
// (no answer within the wait), then register 0x20: a read of 0x20 that
// reports a valid answer while its own answer cannot have come yet has taken
// 0x10's late reply. For each quiet time: which delays are caught, and what
// the quiet time costs a read after a failed one (against a silent controller).
#include "exchange.h"
#include "simulator_process.h"
#include "stats.h"
#include "tandor.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tandor::bench::Clock;
using tandor::bench::seconds_since;
using tandor::test::SimulatorProcess;

constexpr uint32_t kQuietTimesMs[] = {0, 100, 250, 500, 1000};
constexpr int kDelaysMs[] = {1400, 1550, 1600, 1800, 2000, 2200};
// Replies this late come after the reader gave up (about 1.53 s here).
constexpr int kReaderWaitMs = 1500;

// The second read's verdict and value, and the pair's wall time.
struct PairResult {
    int result;
    int value;
    double seconds;
};

PairResult read_pair(const std::vector<std::string> &simulator_args) {
    SimulatorProcess sim(simulator_args);
    if (td_uart_open(sim.port_path().c_str(), 9600) != 0) return {-1, 0, 0};
    int value = -1;
    rc_reg_w(0x10, 0xAA);  // so that register 0x10 reads 0xAA; its answer may be late
    const auto start = Clock::now();
    rc_reg_r_ex(0x10, &value);
    value = -1;
    const int result = rc_reg_r_ex(0x20, &value);
    const double seconds = seconds_since(start);
    td_uart_close(sim.port_path().c_str());
    return {result, value, seconds};
}

}  // namespace

int main() {
    FILE *report = fdopen(dup(fileno(stdout)), "w");
    td_set_trace_sink(TD_TRACE_OFF, nullptr, nullptr);
    std::fprintf(report, "Late answers: read 0x10, then read 0x20, controller answering DELAY ms late\n");
    std::fprintf(report, "   quiet ms");
    for (int delay : kDelaysMs) std::fprintf(report, " %9d", delay);
    std::fprintf(report, "   silent s\n");
    for (uint32_t quiet : kQuietTimesMs) {
        tandor::set_settle_quiet_ms(quiet);
        std::fprintf(report, "   %8u", quiet);
        for (int delay : kDelaysMs) {
            const PairResult pair = read_pair({"--delay", std::to_string(delay)});
            const bool late = delay > kReaderWaitMs;
            const char *mark = pair.result != TD_GET_OK ? "none"
                               : !late                  ? "own"
                               : pair.value == 0xAA     ? "TAKEN"
                                                        : "taken?";
            std::fprintf(report, " %4s %4.1f", mark, pair.seconds);
        }
        const PairResult silent = read_pair({"--no-answer"});
        std::fprintf(report, "   %8.3f\n", silent.seconds);
        std::fflush(report);
    }
    std::fprintf(report,
                 "   cells: the second read's outcome (own: its own answer; none: no answer; TAKEN: 0x10's\n"
                 "   late value reported as 0x20's) and the pair's seconds; silent: the pair against\n"
                 "   --no-answer, the second read waiting for the quiet time first\n");
    return 0;
}
