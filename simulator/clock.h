// Monotonic time in nanoseconds, the one time base of the simulator.
#pragma once

#include <cstdint>
#include <ctime>

namespace sim {

using Nanos = int64_t;
constexpr Nanos kMillisecond = 1000000;
constexpr Nanos kSecond = 1000000000;

inline Nanos now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Nanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

inline timespec to_timespec(Nanos t) {
    return timespec{static_cast<time_t>(t / kSecond), static_cast<long>(t % kSecond)};
}

}  // namespace sim
