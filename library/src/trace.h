// Where the library's trace lines and the bytes on the wire go: trace lines
// to standard output unless a program routed them to its own sink or turned
// them off; every chunk written or read to the byte monitor, when one is set.
#pragma once

#include <cstdint>

namespace tandor {

// Formats one trace line and hands it to the sink. The characters the line
// has, as printf counts them (negative when standard output refused it).
int trace(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

enum class Direction { tx, rx };

// Hands a chunk that went out or came in to the byte monitor, if any.
void monitor_bytes(Direction direction, const uint8_t *bytes, uint32_t count);

// Microseconds of a monotonic clock: the byte monitor's timestamps.
int64_t monotonic_us();

}  // namespace tandor
