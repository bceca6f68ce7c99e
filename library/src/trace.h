// Where a port's trace lines and the bytes on its wire go: trace lines to
// standard output unless a program routed them to its own sink or turned
// them off; every chunk written or read to the byte monitor, when one is set.
#pragma once

#include <cstdint>

#include "monotonic_clock.h"
#include "tandor.h"

namespace tandor {

// Formats one trace line and hands it to the port's sink. The characters the
// line has, as printf counts them (negative when standard output refused it).
int trace(TdPort &port, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

enum class Direction { tx, rx };

// Hands a chunk that went out or came in to the port's byte monitor, if any.
void monitor_bytes(TdPort &port, Direction direction, const uint8_t *bytes, uint32_t count);

// Routes a port's trace lines; -1 for an unknown mode or a callback without
// a sink.
int set_trace_sink(TdPort &port, int mode, td_trace_sink sink, void *context);

}  // namespace tandor
