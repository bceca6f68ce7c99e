// Order statistics of timing samples.
#pragma once

#include <algorithm>
#include <vector>

namespace tandor::bench {

// The q-quantile (0..1) by nearest rank; samples are sorted in place.
inline double quantile(std::vector<double> &samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[rank];
}

}  // namespace tandor::bench
