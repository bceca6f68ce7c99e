// Timings of Tandor.dll on a COM port under Wine, for bench/RESULTS.md.
//   tandor_wine_bench round-trip PORT COUNT  rc_dist_get answered, per call
//   tandor_wine_bench no-reply PORT COUNT    rc_dist_get never answered
//   tandor_wine_bench late-reply PORT COUNT DELAY_MS
//                    rc_dist_get answered DELAY_MS after the request (controller-sim
//                    --delay): how long after its arrival the reply is taken in
//   tandor_wine_bench open PORT COUNT        td_uart_open and close, 50 ms apart
//                    (a network port: the server lets go of its line meanwhile)
//   tandor_wine_bench first-byte PORT COUNT  without the library: when the first
//                    byte of the answer to a distance request is seen, by busy
//                    ClearCommError queries and by a pending one-byte read
// Figures go to standard error; standard output carries the library's traces.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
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

// The platform beneath the library's wait: requests alternately watched by
// busy status queries and by a one-byte overlapped read.
int first_byte(const char *port, int count) {
    char path[64];
    std::snprintf(path, sizeof path, "\\\\.\\%s", port);
    HANDLE handle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 1;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle, &dcb);
    dcb.BaudRate = 115200;
    SetCommState(handle, &dcb);
    COMMTIMEOUTS timeouts = {100, 100, 500, 100, 500};
    SetCommTimeouts(handle, &timeouts);
    OVERLAPPED write_record = {}, read_record = {};
    write_record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    read_record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const uint8_t request[] = {0x55, 0x5A, 0x02, 0x03, 0xB4};
    std::vector<double> by_query, by_read;
    for (int i = 0; i < 2 * count; ++i) {
        Sleep(30);  // the previous answer is complete
        PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        DWORD moved = 0;
        const double start = now_ms();
        if (!WriteFile(handle, request, sizeof request, &moved, &write_record)) {
            GetOverlappedResult(handle, &write_record, &moved, TRUE);
        }
        if (i % 2 == 0) {
            COMSTAT status = {};
            DWORD errors = 0;
            while (ClearCommError(handle, &errors, &status) && status.cbInQue == 0 && now_ms() - start < 1000) {
            }
            by_query.push_back(now_ms() - start);
        } else {
            uint8_t byte = 0;
            if (!ReadFile(handle, &byte, 1, &moved, &read_record)) {
                GetOverlappedResult(handle, &read_record, &moved, TRUE);
            }
            by_read.push_back(now_ms() - start);
        }
    }
    CloseHandle(handle);
    for (const auto &[name, times] : {std::pair{"busy queries", &by_query}, std::pair{"one-byte read", &by_read}}) {
        const auto within = [&](double ms) {
            return 100.0 * std::count_if(times->begin(), times->end(), [&](double t) { return t < ms; }) /
                   times->size();
        };
        std::fprintf(stderr,
                     "first byte by %s, %d requests: median %.3f ms, p90 %.3f ms; within 1 ms %.0f%%, 3 ms %.0f%%\n",
                     name, count, percentile(*times, 0.5), percentile(*times, 0.9), within(1), within(3));
    }
    return 0;
}

int open_time(const char *port, int count) {
    std::vector<double> wall;
    for (int i = 0; i < count; ++i) {
        const double start = now_ms();
        if (td_uart_open(port, 9600) != 0) return 1;
        wall.push_back(now_ms() - start);
        td_uart_close(port);
        Sleep(50);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "td_uart_open %s, %d opens: median %.2f ms, p90 %.2f ms, max %.2f ms\n", port, count,
                 percentile(wall, 0.5), percentile(wall, 0.9), percentile(wall, 1));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "first-byte") == 0) return first_byte(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "open") == 0) return open_time(argv[2], std::atoi(argv[3]));
    const bool late = argc == 5 && std::strcmp(argv[1], "late-reply") == 0;
    if (!late && (argc != 4 || (std::strcmp(argv[1], "round-trip") != 0 && std::strcmp(argv[1], "no-reply") != 0))) {
        std::fprintf(stderr,
                     "usage: tandor_wine_bench round-trip|no-reply|first-byte|open PORT COUNT\n"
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
        std::fprintf(stderr,
                     "rc_dist_get answered %.0f ms late, %d calls: beyond the delay median %.3f ms, "
                     "p99 %.3f ms, min %.3f ms\n",
                     delay_ms, count, percentile(wall, 0.5), percentile(wall, 0.99), percentile(wall, 0));
    } else if (answered) {
        std::fprintf(stderr, "rc_dist_get round trip, %d calls: median %.3f ms, p99 %.3f ms, min %.3f ms\n", count,
                     percentile(wall, 0.5), percentile(wall, 0.99), percentile(wall, 0));
    } else {
        // The process clock ticks in 10 ms steps here: a mean over the calls.
        double cpu_total = 0;
        for (double ms : cpu) cpu_total += ms;
        std::fprintf(stderr, "rc_dist_get without reply, %d calls: wall median %.1f ms, CPU mean %.1f ms\n", count,
                     percentile(wall, 0.5), cpu_total / count);
    }
    if (unexpected) std::fprintf(stderr, "%d calls gave an unexpected result\n", unexpected);
    return unexpected ? 1 : 0;
}
