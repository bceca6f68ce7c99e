#include "monotonic_clock.h"

#include <chrono>

namespace tandor {

int64_t monotonic_us() {
    // Member conversions only: a free std::chrono template such as
    // duration_cast, left out of line in a debug build, would be exported.
    const std::chrono::nanoseconds since_start = std::chrono::steady_clock::now().time_since_epoch();
    return since_start.count() / 1000;
}

}  // namespace tandor
