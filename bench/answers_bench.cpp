// tandor-bench-answers [CALLS_PER_PORT] [SEED]: the answers model over a
// long seeded run against the scripted controller, eight ports at once:
// values reported as answered that belong to another request (must be 0),
// the longest call, and how the calls ended.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "answers_check.h"

using namespace tandor::test;

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1250;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
    constexpr int kPorts = 8;
    std::mutex mutex;
    int total = 0, answered = 0, broken = 0;
    int64_t longest_us = 0;
    std::vector<std::thread> threads;
    for (int p = 0; p < kPorts; ++p) {
        threads.emplace_back([&, p] {
            // Both generators are seeded from SEED and the port index, so one SEED replays the
            // same calls and treatments; the factor 31 sets the treatment stream apart (seed 1,
            // port 2: calls from 3, treatments from 33).
            std::mt19937 random(seed + static_cast<unsigned>(p));
            std::mt19937 treatments(seed * 31 + static_cast<unsigned>(p));
            ScriptedController controller(
                [&treatments](int n, const std::vector<uint8_t> &) { return random_treatment(treatments, n); });
            TdPort *port = nullptr;
            td_port_create(&port);
            td_port_set_trace_sink(port, TD_TRACE_OFF, nullptr, nullptr);
            td_port_open(port, controller.port_path().c_str(), 9600);
            std::vector<Outcome> outcomes;
            for (int i = 0; i < calls; ++i) {
                outcomes.push_back(call_family(port, static_cast<Family>(random() % kFamilies), controller));
            }
            // The controller's record is copied before the port is destroyed; broken_promise
            // judges every outcome against this copy.
            const std::vector<Seen> seen = controller.seen();
            td_port_destroy(port);
            // Only the tally is locked, after all of this port's calls are done, so eight threads
            // update the shared counters and print their faults without interleaving while their
            // calls still run in parallel.
            std::lock_guard<std::mutex> lock(mutex);
            for (const Outcome &outcome : outcomes) {
                ++total;
                answered += outcome.ok;
                longest_us = std::max(longest_us, outcome.took_us);
                const std::string fault = broken_promise(outcome, seen);
                if (!fault.empty()) {
                    ++broken;
                    std::printf("port %d, request %d: %s\n", p, outcome.request, fault.c_str());
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    std::printf("seed %u: %d calls on %d ports, %d answered, %d broken promises, longest call %.2f s\n", seed, total,
                kPorts, answered, broken, static_cast<double>(longest_us) / 1e6);
    // Any broken promise makes the exit status 1, whatever the other counts are.
    return broken == 0 ? 0 : 1;
}
