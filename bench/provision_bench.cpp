// tandor-bench-provision: tandorctl apply against simulated controllers.
//   4. a profile applied to 8 controllers: one tandorctl per unit one after
//      another, against one tandorctl with eight -p (a thread per port);
//   5. one unit at 9600 baud against the wire time of the exchanges apply
//      needs, counted from the frames in the simulator's wire log;
//   6. a fleet: one tandorctl with 256 -p, its wall time and peak memory.
#include "run_program.h"
#include "simulator_process.h"
#include "stats.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn in measured_run, so the timed tandorctl inherits this benchmark's
// environment.
extern char **environ;

namespace tandor::bench {
namespace {

using test::ProgramResult;
using test::run_program;
using test::SimulatorProcess;

constexpr int kUnits = 8;
constexpr int kFleet = 256;
// Odd, so the 0.5 quantile is a real middle sample: with 7 samples the rank is 0.5 * 6 + 0.5 =
// 3.5, cut to 3, the fourth of seven.
constexpr int kRounds = 7;
// Written once by main to floor.profile; every apply in all three tests applies this same profile.
constexpr char kProfile[] = "format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n";

// Runs tandorctl apply; returns the seconds that apply itself reports (the
// port open, exchanges and close, without the process start).
double apply(const std::vector<std::string> &ports, const std::string &profile, long baud) {
    // --json is what makes the output carry the "seconds" field parsed below.
    std::vector<std::string> args = {"--json"};
    for (const std::string &port : ports) args.insert(args.end(), {"-p", port});
    args.insert(args.end(), {"-b", std::to_string(baud), "apply", profile});
    const ProgramResult result = run_program(TANDORCTL_PATH, args);
    if (result.exit_code != 0) throw std::runtime_error("tandorctl apply: " + result.err);
    // The key "seconds": is ten characters (two quotes, seven letters, a colon), so +10 points
    // atof at the number after it; a missing key yields 0 rather than an error.
    const auto at = result.out.find("\"seconds\":");
    return at == std::string::npos ? 0 : std::atof(result.out.c_str() + at + 10);
}

// Bytes of the frames a simulator received and sent, from its wire log.
long wire_bytes(const std::string &log) {
    std::istringstream lines(log);
    long bytes = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, tag, word;
        words >> time >> tag;
        // After the time and the tag, each two-character word counts as one byte, and the first
        // word of another length ends that line's count: "0.01 TX 02 4C 03" adds 3.
        if (tag != "RX" && tag != "TX") continue;
        while (words >> word && word.size() == 2) ++bytes;
    }
    return bytes;
}

// baud 0: an unpaced pty.
std::vector<std::unique_ptr<SimulatorProcess>> simulators(int count, long baud) {
    std::vector<std::string> args;
    // Without --baud the simulator's pty is unpaced; with it, the given rate paces the wire.
    if (baud > 0) args = {"--baud", std::to_string(baud)};
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    for (int i = 0; i < count; ++i) sims.push_back(std::make_unique<SimulatorProcess>(args));
    return sims;
}

void parallel_against_sequential(const std::string &profile) {
    std::printf(
        "4. Apply to %d controllers: %d processes one after another vs one tandorctl with\n"
        "   %d ports in parallel (median of %d rounds, s)\n",
        kUnits, kUnits, kUnits, kRounds);
    std::printf("   %-8s %12s %12s %8s\n", "baud", "sequential", "parallel", "ratio");
    for (const long baud : {115200L, 9600L}) {
        // A fresh set of simulators per baud, kept alive across all rounds of that baud.
        const auto sims = simulators(kUnits, baud);
        std::vector<std::string> ports;
        for (const auto &sim : sims) ports.push_back(sim->port_path());
        std::vector<double> sequential, parallel;
        for (int round = 0; round < kRounds; ++round) {
            auto start = Clock::now();
            // Timed here by wall clock, process starts included; the seconds apply returns are
            // dropped in both runs.
            for (const std::string &port : ports) apply({port}, profile, baud);
            sequential.push_back(seconds_since(start));
            start = Clock::now();
            apply(ports, profile, baud);
            parallel.push_back(seconds_since(start));
        }
        // quantile sorts each vector in place.
        const double s = quantile(sequential, 0.5);
        const double p = quantile(parallel, 0.5);
        // The goal holds when the parallel run takes at most 60% of the sequential one: s = 1.0, p
        // = 0.55 gives 0.55x, met.
        std::printf("   %-8ld %12.4f %12.4f %7.2fx  goal <= 0.60x: %s\n", baud, s, p, p / s,
                    p <= 0.6 * s ? "met" : "MISSED");
    }
    std::printf("\n");
}

void one_unit_at_9600(const std::string &profile) {
    constexpr long kBaud = 9600;
    std::vector<double> wall, own;
    long bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Each round gets a new simulator; bytes keeps only the last round's count.
        SimulatorProcess sim({"--baud", std::to_string(kBaud)});
        const auto start = Clock::now();
        own.push_back(apply({sim.port_path()}, profile, kBaud));
        wall.push_back(seconds_since(start));
        sim.stop();
        bytes = wire_bytes(sim.wire_log());
    }
    // Ten bits on the wire per byte: 240 bytes at 9600 baud give 240 * 10 / 9600 = 0.25 s.
    const double wire = double(bytes) * 10 / double(kBaud);
    const double median = quantile(wall, 0.5);
    std::printf("5. One unit at %ld baud, dist, lot, lux set and read back, saved, flag read back\n", kBaud);
    std::printf("   frames on the wire %ld bytes = %.1f ms at 10 bits a byte\n", bytes, wire * 1000);
    // front and back are min and max only because quantile on the line above sorted wall.
    std::printf("   tandorctl apply, whole process: median %.1f ms, min %.1f, max %.1f (%d runs)\n", median * 1000,
                wall.front() * 1000, wall.back() * 1000, kRounds);
    const double own_median = quantile(own, 0.5);
    // Likewise own was sorted by the quantile call just before.
    std::printf("   apply's own time (open to close): median %.1f ms, min %.1f, max %.1f\n", own_median * 1000,
                own.front() * 1000, own.back() * 1000);
    std::printf("   whole process %.2fx wire, apply %.2fx wire; goal <= 1.50x: %s (process), %s (apply)\n",
                median / wire, own_median / wire, median <= 1.5 * wire ? "met" : "MISSED",
                own_median <= 1.5 * wire ? "met" : "MISSED");
}

// A whole tandorctl run, its output dropped: wall seconds and peak resident
// memory in MiB. Throws unless it exits 0.
std::pair<double, double> measured_run(const std::vector<std::string> &args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is dropped; stderr stays the benchmark's own.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn takes char *; the pointers stay valid because args outlives the spawn.
    std::vector<char *> argv{const_cast<char *>(TANDORCTL_PATH)};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    // The clock starts before the spawn, so process start-up counts in the wall time.
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, TANDORCTL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start tandorctl");
    int status = 0;
    rusage usage{};
    // wait4 both reaps the child and returns its own resource use; ru_maxrss is in kilobytes on
    // Linux, hence the division by 1024 for MiB.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("tandorctl apply on the fleet failed");
    return {seconds_since(start), double(usage.ru_maxrss) / 1024};
}

void fleet(const std::string &profile) {
    const auto sims = simulators(kFleet, 0);
    std::vector<std::string> args;
    // No -b here: every port is an unpaced pty.
    for (const auto &sim : sims) args.insert(args.end(), {"-p", sim->port_path()});
    args.insert(args.end(), {"apply", profile});
    std::vector<double> wall, memory;
    for (int round = 0; round < kRounds; ++round) {
        const auto [seconds, mib] = measured_run(args);
        wall.push_back(seconds);
        memory.push_back(mib);
    }
    const double median = quantile(wall, 0.5);
    // Quantile 1.0 takes the largest sample: rank 1.0 * 6 + 0.5 = 6.5, cut to 6, the last.
    const double peak = quantile(memory, 1.0);
    std::printf("\n6. Apply to %d controllers (unpaced ptys) from one tandorctl, whole process\n", kFleet);
    // min and max are front and back because quantile sorted wall.
    std::printf("   wall: median %.3f s, min %.3f, max %.3f (%d runs); goal <= 0.25 s: %s\n", median, wall.front(),
                wall.back(), kRounds, median <= 0.25 ? "met" : "MISSED");
    std::printf("   peak resident memory: %.1f MiB at most; goal < 64 MiB: %s\n", peak, peak < 64 ? "met" : "MISSED");
}

}  // namespace
}  // namespace tandor::bench

int main() {
    using namespace tandor::bench;
    char dir[] = "/tmp/tandor-bench-provision-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; on failure nothing has run yet, so it just exits 1.
    if (!mkdtemp(dir)) return 1;
    const std::string profile = std::string(dir) + "/floor.profile";
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // test reads it.
    std::ofstream(profile) << kProfile;
    int status = 0;
    // A throw from any test skips the ones after it, but the cleanup below still runs.
    try {
        parallel_against_sequential(profile);
        one_unit_at_9600(profile);
        fleet(profile);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tandor-bench-provision: %s\n", e.what());
        status = 1;
    }
    std::remove(profile.c_str());
    // rmdir succeeds only because the profile, its one file, was removed first.
    rmdir(dir);
    return status;
}
