#include "lost_port.h"

#include "simulator_process.h"
#include "stats.h"
#include "tandor.h"

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace tandor::bench {
namespace {

constexpr int kCalls = 20;
// Goal: a reader on a lost port costs at most a few ms of CPU.
constexpr double kCpuGoalMs = 5.0;

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Cost {
    double wall_ms;
    double cpu_ms;
};

template <typename Call>
Cost cost_of(Call call) {
    const double cpu_start = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    call();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            cpu_ms() - cpu_start};
}

// Goal: the state query answers well under a millisecond, so a tool may
// ask it on a timer without being felt.
constexpr double kStateGoalUs = 100.0;
constexpr int kStateRounds = 20;
constexpr int kStatesPerRound = 1000;

// The state query on an open port, then the first one after the far side
// closed, with no read or write in between.
void state_query(std::FILE *report) {
    test::SimulatorProcess sim({"--log", "/dev/null"});
    if (td_uart_open(sim.port_path().c_str(), 9600) != 0) throw std::runtime_error("td_uart_open " + sim.port_path());
    std::vector<double> per_query_us;
    for (int round = 0; round < kStateRounds; ++round) {
        const Cost batch = cost_of([] {
            for (int i = 0; i < kStatesPerRound; ++i) td_uart_state(nullptr);
        });
        per_query_us.push_back(batch.wall_ms * 1e3 / kStatesPerRound);
    }
    sim.stop();
    int state = TD_PORT_OPEN;
    const Cost first = cost_of([&] { state = td_uart_state(nullptr); });
    td_uart_close(sim.port_path().c_str());
    if (state != TD_PORT_LOST) throw std::runtime_error("the closed far side was not seen by the state query");
    const double worst_us = std::max(quantile(per_query_us, 1.0), first.wall_ms * 1e3);
    std::fprintf(report, "\n4b. State query (td_uart_state), us per call\n");
    std::fprintf(report, "   open port: median %.2f, max of %d rounds %.2f\n", quantile(per_query_us, 0.5),
                 kStateRounds, quantile(per_query_us, 1.0));
    std::fprintf(report, "   first query after the far side closed: lost, %.2f\n", first.wall_ms * 1e3);
    std::fprintf(report, "   goal: <= %.0f us: %s\n", kStateGoalUs, worst_us <= kStateGoalUs ? "met" : "MISSED");
}

}  // namespace

void lost_port(std::FILE *report) {
    test::SimulatorProcess sim({"--hangup-after", "1", "--log", "/dev/null"});
    if (td_uart_open(sim.port_path().c_str(), 9600) != 0) throw std::runtime_error("td_uart_open " + sim.port_path());
    int value = 0;
    if (rc_dist_get_ex(&value) != TD_GET_OK) throw std::runtime_error("no distance before the hang-up");
    // The controller hangs up on this request while the reader waits.
    const Cost hang_up = cost_of([&] { rc_lot_get_ex(&value); });
    if (td_uart_state(nullptr) != TD_PORT_LOST) throw std::runtime_error("the hang-up was not noticed");
    std::vector<double> wall, cpu;
    for (int i = 0; i < kCalls; ++i) {
        const Cost later = cost_of([&] { rc_dist_get_ex(&value); });
        wall.push_back(later.wall_ms);
        cpu.push_back(later.cpu_ms);
    }
    td_uart_close(sim.port_path().c_str());
    const double worst_cpu = std::max(hang_up.cpu_ms, quantile(cpu, 1.0));
    std::fprintf(report, "\n4. Lost port, checked reads after the controller hung up (ms)\n");
    std::fprintf(report, "   the read it hung up on: wall %.3f, CPU %.3f\n", hang_up.wall_ms, hang_up.cpu_ms);
    std::fprintf(report, "   %d reads after it: wall median %.3f, CPU median %.3f (max %.3f)\n", kCalls,
                 quantile(wall, 0.5), quantile(cpu, 0.5), quantile(cpu, 1.0));
    std::fprintf(report, "   goal: CPU <= %.0f ms per read: %s\n", kCpuGoalMs,
                 worst_cpu <= kCpuGoalMs ? "met" : "MISSED");
    state_query(report);
}

}  // namespace tandor::bench
