// Timings of Tandor.dll on a COM port under Wine, for bench/RESULTS.md.
//   tandor_wine_bench round-trip PORT COUNT  rc_dist_get answered, per call
//   tandor_wine_bench no-reply PORT COUNT    rc_dist_get never answered
//   tandor_wine_bench late-reply PORT COUNT DELAY_MS
//                    rc_dist_get answered DELAY_MS after the request (controller-sim
//                    --delay): how long after its arrival the reply is taken in
// Figures go to standard error; standard output carries the library's traces.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tandor.h"

namespace {

double now_ms() {
    static const double ticks_per_ms = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart / 1000.0;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart / ticks_per_ms;
}

double cpu_ms() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME &t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * (values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char **argv) {
    const bool late = argc == 5 && std::strcmp(argv[1], "late-reply") == 0;
    if (!late && (argc != 4 || (std::strcmp(argv[1], "round-trip") != 0 && std::strcmp(argv[1], "no-reply") != 0))) {
        std::fprintf(stderr, "usage: tandor_wine_bench round-trip|no-reply PORT COUNT\n"
                             "       tandor_wine_bench late-reply PORT COUNT DELAY_MS\n");
        return 2;
    }
    const bool answered = late || std::strcmp(argv[1], "round-trip") == 0;
    const double delay_ms = late ? std::atof(argv[4]) : 0;
    const int count = std::atoi(argv[3]);
    if (count < 1 || td_uart_open(argv[2], 115200) != 0) return 1;

    // Warm-up, which also learns the distance that the controller holds.
    int expected = 1;
    for (int i = 0; answered && i < (late ? 2 : 20); ++i) {
        if (rc_dist_get_ex(&expected) != 0) {
            std::fprintf(stderr, "the controller on %s does not answer\n", argv[2]);
            return 1;
        }
    }
    std::vector<double> wall, cpu;
    int unexpected = 0;
    for (int i = 0; i < count; ++i) {
        const double cpu_start = cpu_ms();
        const double start = now_ms();
        const int value = rc_dist_get();
        wall.push_back(now_ms() - start);
        cpu.push_back(cpu_ms() - cpu_start);
        if (value != expected) ++unexpected;
    }
    td_uart_close(argv[2]);

    std::fflush(stdout);
    if (late) {
        for (double &ms : wall) ms -= delay_ms;
        std::fprintf(stderr, "rc_dist_get answered %.0f ms late, %d calls: beyond the delay median %.3f ms, "
                     "p99 %.3f ms, min %.3f ms\n",
                     delay_ms, count, percentile(wall, 0.5), percentile(wall, 0.99), percentile(wall, 0));
    } else if (answered) {
        std::fprintf(stderr, "rc_dist_get round trip, %d calls: median %.3f ms, p99 %.3f ms, min %.3f ms\n",
                     count, percentile(wall, 0.5), percentile(wall, 0.99), percentile(wall, 0));
    } else {
        // The process clock ticks in 10 ms steps here: a mean over the calls.
        double cpu_total = 0;
        for (double ms : cpu) cpu_total += ms;
        std::fprintf(stderr, "rc_dist_get without reply, %d calls: wall median %.1f ms, CPU mean %.1f ms\n",
                     count, percentile(wall, 0.5), cpu_total / count);
    }
    if (unexpected) std::fprintf(stderr, "%d calls gave an unexpected result\n", unexpected);
    return unexpected ? 1 : 0;
}
