// tandor-bench: speed of the library against controller-sim on a pty.
//   1. exchange latency of rc_dist_get beside a minimal C client (the floor)
//      and pyserial (the peer), interleaved in rounds on one simulator;
//   2. wall and CPU time of a read that gets no reply;
//   3. rc_lot_get on a line paced at 9600 and 115200 baud against its wire time.
//   4. the cost of reads on a port whose device hung up.
// The library's trace lines go to /dev/null; the report goes to the real stdout.
#include "floor_exchange.h"
#include "lost_port.h"
#include "simulator_process.h"
#include "stats.h"
#include "tandor.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace tandor::bench {
namespace {

using test::SimulatorProcess;

// Each client is sampled kRounds times, kPerRound timed calls after kWarmup untimed ones each
// time, so each vector ends with 3000 samples.
constexpr int kRounds = 3;
constexpr int kPerRound = 1000;
constexpr int kWarmup = 200;
constexpr int kExpectedDistance = 8;

// main swaps this for a duplicate of the real stdout before stdout itself is sent to /dev/null.
FILE *report = stdout;

// Times count calls of call in microseconds, after warmup untimed ones.
void sample(const std::function<int()> &call, int expected, int warmup, int count, std::vector<double> &out) {
    // Only the call itself is timed; the result is checked after elapsed is taken, and a wrong
    // result throws and ends the section.
    for (int i = 0; i < warmup + count; ++i) {
        const auto start = Clock::now();
        const int got = call();
        const double elapsed = micros_since(start);
        if (got != expected) throw std::runtime_error("unexpected result " + std::to_string(got));
        if (i >= warmup) out.push_back(elapsed);
    }
}

void open_port(const std::string &path) {
    if (td_uart_open(path.c_str(), 9600) != 0) throw std::runtime_error("td_uart_open " + path);
}

void read_python_samples(const std::string &port, std::vector<double> &out) {
    // The Python peer gets the same per-round and warmup counts and prints one number per timed
    // exchange, which fscanf reads until none are left.
    const std::string command = "/usr/bin/python3 " TANDOR_BENCH_DIR "/pyserial_exchange.py " + port + " " +
                                std::to_string(kPerRound) + " " + std::to_string(kWarmup);
    FILE *pipe = popen(command.c_str(), "r");
    double us = 0;
    while (pipe != nullptr && fscanf(pipe, "%lf", &us) == 1) out.push_back(us);
    // A pipe that never opened, or a nonzero exit from Python, fails the section even when some
    // samples were read.
    if (pipe == nullptr || pclose(pipe) != 0) throw std::runtime_error("pyserial peer failed");
}

void exchange_latency() {
    SimulatorProcess sim({"--log", "/dev/null"});
    std::vector<double> floor, library, peer;
    // The three clients take turns within each round on one simulator, so drift over the run falls
    // on all of them alike.
    for (int round = 0; round < kRounds; ++round) {
        {
            FloorClient client(sim.port_path());
            sample([&] { return client.dist_get(); }, kExpectedDistance, kWarmup, kPerRound, floor);
        }
        open_port(sim.port_path());
        sample([] { return rc_dist_get(); }, kExpectedDistance, kWarmup, kPerRound, library);
        // The library closes the port before pyserial opens it, for the same reason.
        td_uart_close(sim.port_path().c_str());
        read_python_samples(sim.port_path(), peer);
    }
    const double floor_median = quantile(floor, 0.5);
    const double peer_median = quantile(peer, 0.5);
    const double library_median = quantile(library, 0.5);
    fprintf(report, "1. Exchange latency, rc_dist_get round trip on a pty (%zu exchanges each, us)\n", library.size());
    fprintf(report, "   %-22s %9s %9s %9s\n", "client", "median", "p99", "vs floor");
    const struct {
        const char *name;
        std::vector<double> *samples;
    } rows[] = {{"floor (C, poll)", &floor}, {"libTandor", &library}, {"pyserial (peer)", &peer}};
    for (const auto &row : rows) {
        const double median = quantile(*row.samples, 0.5);
        fprintf(report, "   %-22s %9.1f %9.1f %8.2fx\n", row.name, median, quantile(*row.samples, 0.99),
                median / floor_median);
    }
    const double library_p99 = quantile(library, 0.99);
    const double floor_p99 = quantile(floor, 0.99);
    // Three separate goals are checked: the library's median below the floor's, the library's
    // median below pyserial's, and the library's p99 at most 1.2 times the floor's.
    fprintf(report, "   goal: median below floor: %s; below pyserial: %s; p99 <= 1.2x floor's: %s (%.2fx)\n\n",
            library_median < floor_median ? "met" : "MISSED", library_median < peer_median ? "met" : "MISSED",
            library_p99 <= 1.2 * floor_p99 ? "met" : "MISSED", library_p99 / floor_p99);
}

// Process CPU time covers every thread of this process, in seconds.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void no_reply_wait() {
    constexpr int kRuns = 5;
    // With --no-answer, every read waits out its full timeout, which is the cost being measured.
    SimulatorProcess sim({"--no-answer"});
    open_port(sim.port_path());
    std::vector<double> wall, share;
    for (int i = 0; i < kRuns; ++i) {
        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        // Any result other than 1 is treated as a reply having come, and the section aborts.
        if (rc_dist_get() != 1) throw std::runtime_error("a reply came from --no-answer");
        const double seconds = micros_since(start) / 1e6;
        wall.push_back(seconds);
        // Share is CPU seconds over wall seconds: 0.06 s of CPU during a 1.5 s wait gives 0.04,
        // printed as 4.0%.
        share.push_back((cpu_seconds() - cpu_start) / seconds);
    }
    td_uart_close(sim.port_path().c_str());
    const double median_wall = quantile(wall, 0.5);
    const double median_share = quantile(share, 0.5);
    fprintf(report, "2. No-reply wait, rc_dist_get with nothing answering (%d runs)\n", kRuns);
    fprintf(report, "   wall median %.3f s (min %.3f, max %.3f); CPU %.1f%% of wall (max %.1f%%)\n", median_wall,
            wall.front(), wall.back(), 100 * median_share, 100 * share.back());
    fprintf(report, "   goal: wall 1.0-2.0 s: %s; CPU <= 15%%: %s\n\n",
            median_wall >= 1.0 && median_wall <= 2.0 ? "met" : "MISSED", median_share <= 0.15 ? "met" : "MISSED");
}

void paced_line() {
    struct Line {
        long baud;
        int count;
        double allowed_ms;
    };
    // For each baud rate, the number of timed calls and the milliseconds over wire time allowed
    // for the median.
    const Line lines[] = {{9600, 40, 1.0}, {115200, 300, 0.3}};
    fprintf(report, "3. Paced line, rc_lot_get: 5 bytes out, 7 back, 10 bits a byte (ms)\n");
    fprintf(report, "   %-8s %-10s %8s %8s %8s %8s %8s\n", "baud", "client", "wire", "median", "p99", "over",
            "allowed");
    for (const Line &line : lines) {
        SimulatorProcess sim({"--baud", std::to_string(line.baud), "--log", "/dev/null"});
        std::vector<double> floor, library;
        {
            FloorClient client(sim.port_path());
            // 300 is the lot value the simulator reports, and only 5 calls warm up here because
            // each call is slow on a paced line.
            sample([&] { return client.lot_get(); }, 300, 5, line.count, floor);
        }
        open_port(sim.port_path());
        sample([] { return rc_lot_get(); }, 300, 5, line.count, library);
        td_uart_close(sim.port_path().c_str());
        // 12 bytes of 10 bits each, in ms: at 9600 baud 120000/9600 = 12.5 ms, at 115200 about
        // 1.042 ms. The "over" column is the median minus this value.
        const double wire_ms = 12 * 10 * 1000.0 / static_cast<double>(line.baud);
        const struct {
            const char *name;
            std::vector<double> *samples;
        } rows[] = {{"floor", &floor}, {"libTandor", &library}};
        for (const auto &row : rows) {
            const double median_ms = quantile(*row.samples, 0.5) / 1000;
            fprintf(report, "   %-8ld %-10s %8.3f %8.3f %8.3f %8.3f %8.3f  %s\n", line.baud, row.name, wire_ms,
                    median_ms, quantile(*row.samples, 0.99) / 1000, median_ms - wire_ms, line.allowed_ms,
                    median_ms - wire_ms <= line.allowed_ms ? "met" : "MISSED");
        }
    }
}

}  // namespace
}  // namespace tandor::bench

// With section numbers as arguments, only those run (e.g. "1" while tuning).
int main(int argc, char **argv) {
    using namespace tandor::bench;
    // With no arguments every section runs; otherwise a section runs only if one argument equals
    // its number exactly.
    const auto wanted = [&](const char *section) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == section) return true;
        }
        return false;
    };
    // Keep the report; the library's traces go nowhere.
    report = fdopen(dup(STDOUT_FILENO), "w");
    // The report must be duplicated before stdout is redirected, or it would also go to /dev/null;
    // if either step fails, the program exits with 1.
    if (report == nullptr || freopen("/dev/null", "w", stdout) == nullptr) return 1;
    try {
        if (wanted("1")) exchange_latency();
        if (wanted("2")) no_reply_wait();
        if (wanted("3")) paced_line();
        if (wanted("4")) lost_port(report);
    } catch (const std::exception &e) {
        fprintf(report, "tandor-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
