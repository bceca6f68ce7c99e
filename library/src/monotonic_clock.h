// The one clock of the library: deadlines of the port tables, the answers
// ledger's times and the byte monitor's timestamps.
#pragma once

#include <cstdint>

namespace tandor {

// Microseconds of a monotonic clock.
int64_t monotonic_us();

}  // namespace tandor
