// tandor-bench-family: controllers of the family as controller-sim plays
// them. How long a set takes with each form of acknowledgement and behind an
// echoing line; how often a late or stalled link makes a read report another
// request's value as valid (a stale value); how long calls take one after
// another when nothing answers.
//
//   tandor-bench-family [RUNS]   (RUNS of each late-answer sequence, default 100)
#include "simulator_process.h"
#include "stats.h"
#include "tandor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tandor::bench::Clock;
using tandor::bench::micros_since;
using tandor::bench::quantile;
using tandor::bench::seconds_since;
using tandor::test::SimulatorProcess;

struct Form {
    const char *name;
    std::vector<std::string> options;
};

// Each form is a set of simulator options; the form with empty options runs the simulator's
// default, here the acknowledgement with a status byte.
const Form kForms[] = {
    {"ack, no data byte", {"--ack-data", "0"}},
    {"ack, status byte", {}},
    {"ack, two data bytes", {"--ack-data", "2"}},
    {"echoing line", {"--echo"}},
    {"echoing line, ack without data", {"--echo", "--ack-data", "0"}},
};

void time_sets(FILE *report) {
    std::fprintf(report, "Sets, 200 each: wall time of rc_dist_set (ms)\n");
    std::fprintf(report, "  %-32s %8s %8s %8s %9s\n", "form", "median", "p99", "max", "answered");
    for (const Form &form : kForms) {
        SimulatorProcess sim(form.options);
        // A port that fails to open skips its form without printing a row.
        if (td_uart_open(sim.port_path().c_str(), 9600) != 0) continue;
        std::vector<double> ms;
        int answered = 0;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            // Values cycle through 4 to 7, so each set differs from the one before it.
            rc_dist_set(4 + i % 4);
            ms.push_back(micros_since(start) / 1000.0);
            answered += td_last_exchange() == TD_EXCHANGE_ANSWERED;
        }
        td_uart_close(sim.port_path().c_str());
        // The quantile at 1.0 serves as the maximum.
        const double median = quantile(ms, 0.5), p99 = quantile(ms, 0.99), max = quantile(ms, 1.0);
        std::fprintf(report, "  %-32s %8.3f %8.3f %8.3f %5d/200\n", form.name, median, p99, max, answered);
    }
}

// A read that reports a valid answer with another value than the
// controller's of the moment.
int stale(int current) {
    int got = -1;
    // Only a read reporting TD_GET_OK with a value other than current counts; failed reads count
    // 0. After the set to 5, a valid read of 8 counts 1.
    return rc_dist_get_ex(&got) == TD_GET_OK && got != current ? 1 : 0;
}

struct Sequence {
    const char *name;
    std::vector<std::string> options;
    int (*run)();  // stale values reported as valid
};

// Each sequence returns its stale count. The expected values assume the simulator starts at
// distance 8 and holds 5 after rc_dist_set(5).
const Sequence kSequences[] = {
    {"stall 4 s, then all at once: get, set 5, get",
     {"--stall", "4000"},
     [] {
         const int first = stale(8);
         rc_dist_set(5);
         return first + stale(5);
     }},
    {"answers 2.1 s late: get, set 5, get, get",
     {"--delay", "2100"},
     [] {
         const int first = stale(8);
         rc_dist_set(5);
         const int third = stale(5);
         return first + third + stale(5);
     }},
    {"answers 2.1 s late: node info twice",
     {"--delay", "2100"},
     [] {
         td_at_send_get_nodinfo();
         td_at_send_get_nodinfo();
         // A hit is counted when the second node-info exchange is reported answered, even though
         // the controller answers 2.1 s late.
         return td_last_exchange() == TD_EXCHANGE_ANSWERED ? 1 : 0;
     }},
};

void count_stale(FILE *report, int runs) {
    std::fprintf(report, "\nLate and stalled links, %d runs each: stale values reported as valid\n", runs);
    for (const Sequence &sequence : kSequences) {
        int stale_values = 0;
        double seconds = 0;
        for (int run = 0; run < runs; ++run) {
            SimulatorProcess sim(sequence.options);
            // A failed open skips the run, but the per-run seconds are still divided by all runs.
            if (td_uart_open(sim.port_path().c_str(), 9600) != 0) continue;
            const auto start = Clock::now();
            stale_values += sequence.run();
            seconds += seconds_since(start);
            td_uart_close(sim.port_path().c_str());
        }
        std::fprintf(report, "  %-48s %4d stale  (%.1f s a run)\n", sequence.name, stale_values, seconds / runs);
    }
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are added together, with the microsecond parts summed before the
    // division: 1 s + 0 s + (400000 + 200000) us gives 1.6 s.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void time_silence(FILE *report) {
    // The trailing space indents the row, and each read below appends its own " wall (cpu)" pair
    // to it.
    std::fprintf(report, "\nNo answer, five checked reads in a row: wall s (CPU s)\n ");
    SimulatorProcess sim({"--no-answer"});
    if (td_uart_open(sim.port_path().c_str(), 9600) != 0) return;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const double cpu = cpu_seconds();
        int value = 0;
        rc_dist_get_ex(&value);
        std::fprintf(report, " %.2f (%.3f)", seconds_since(start), cpu_seconds() - cpu);
    }
    std::fprintf(report, "\n");
    td_uart_close(sim.port_path().c_str());
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
    // The report goes to a duplicate of stdout; library traces are switched off for the whole
    // process on the next line.
    FILE *report = fdopen(dup(fileno(stdout)), "w");
    td_set_trace_sink(TD_TRACE_OFF, nullptr, nullptr);
    time_sets(report);
    // Each section is flushed before the next, so results show while the long stale-count section
    // runs.
    std::fflush(report);
    time_silence(report);
    std::fflush(report);
    count_stale(report, runs);
    std::fclose(report);
    return 0;
}
