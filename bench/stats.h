// The benchmarks' timing: elapsed time and order statistics of samples.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace tandor::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The q-quantile (0..1) by nearest rank; samples are sorted in place.
inline double quantile(std::vector<double> &samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[rank];
}

}  // namespace tandor::bench
