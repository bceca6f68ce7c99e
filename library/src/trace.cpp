/*
 * Sends each port's trace lines to standard output, to a program's callback, or nowhere, and
 * passes each chunk of wire bytes to the port's byte monitor with a timestamp. The two C entry
 * points set the sink and the monitor of the default port. trace and monitor_bytes read those
 * fields on every call, so a change applies from the next line or chunk.
 */
#include "trace.h"

#include <cstdarg>
#include <cstdio>

#include "port_object.h"

namespace tandor {

namespace {

// Longer lines reach a callback sink cut to this size, terminator included;
// only a port name of over 400 characters makes one (td_uart_open's trace).
constexpr int kTraceLineCapacity = 512;

}  // namespace

int trace(Port &port, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = 0;
    switch (port.trace.mode) {
        case TD_TRACE_STDOUT: length = std::vprintf(format, arguments); break;
        case TD_TRACE_CALLBACK: {
            char line[kTraceLineCapacity];
            length = std::vsnprintf(line, sizeof line, format, arguments);
            if (length >= 0) {
                // vsnprintf returns the full length even when it cut the line, so the sink gets at
                // most 511 characters while the caller still sees the full count: a 600-character
                // line reaches the sink as 511 and trace returns 600.
                const int kept = length < kTraceLineCapacity ? length : kTraceLineCapacity - 1;
                port.trace.sink(line, kept, port.trace.context);
            }
            break;
        }
        // Off: nothing is written, but the length is still measured, so every mode returns the
        // same count.
        default: length = std::vsnprintf(nullptr, 0, format, arguments); break;
    }
    va_end(arguments);
    return length;
}

void monitor_bytes(Port &port, Direction direction, const uint8_t *bytes, uint32_t count) {
    if (port.monitor.monitor == nullptr || count == 0) return;
    port.monitor.monitor(direction == Direction::tx ? TD_DIRECTION_TX : TD_DIRECTION_RX, bytes, static_cast<int>(count),
                         monotonic_us(), port.monitor.context);
}

int set_trace_sink(Port &port, int mode, td_trace_sink sink, void *context) {
    const bool known = mode == TD_TRACE_STDOUT || mode == TD_TRACE_CALLBACK || mode == TD_TRACE_OFF;
    if (!known || (mode == TD_TRACE_CALLBACK && sink == nullptr)) return -1;
    // Lines printed so far reach standard output before any later line goes elsewhere.
    if (port.trace.mode == TD_TRACE_STDOUT) std::fflush(stdout);
    // The sink and context are kept only in callback mode, so switching to another mode leaves no
    // earlier callback pointer behind.
    port.trace = {mode, mode == TD_TRACE_CALLBACK ? sink : nullptr, mode == TD_TRACE_CALLBACK ? context : nullptr};
    return 0;
}

}  // namespace tandor

using namespace tandor;

extern "C" TANDOR_API int TANDOR_CALL td_set_trace_sink(int mode, td_trace_sink sink, void *context) {
    return set_trace_sink(default_port(), mode, sink, context);
}

extern "C" TANDOR_API int TANDOR_CALL td_set_byte_monitor(td_byte_monitor monitor, void *context) {
    default_port().monitor = {monitor, monitor ? context : nullptr};
    return 0;
}
