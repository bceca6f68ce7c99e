/*
 * Hooks the library's trace sink and byte monitor, either on a given TdPort or on the library's
 * default port when port is null. Each wire chunk becomes a timestamped hex line on stderr.
 * Without verbose, only the traces are turned off. The destructor removes the monitor and sends
 * traces back to stdout.
 */
#include "trace_capture.h"

#include <string>

#include "escape.h"
#include "tandor.h"

namespace tandorctl {
namespace {

void TANDOR_CALL on_trace_line(const char *text, int length, void *) { write_trace_line(text, length); }

void TANDOR_CALL on_chunk(int direction, const uint8_t *bytes, int count, int64_t timestamp_us, void *context) {
    // The context is the TraceCapture that set_monitor received as this.
    static_cast<TraceCapture *>(context)->show_chunk(direction, bytes, count, timestamp_us);
}

void set_sink(TdPort *port, int mode, td_trace_sink sink) {
    if (port) {
        td_port_set_trace_sink(port, mode, sink, nullptr);
    } else {
        td_set_trace_sink(mode, sink, nullptr);
    }
}

void set_monitor(TdPort *port, td_byte_monitor monitor, void *context) {
    if (port) {
        td_port_set_byte_monitor(port, monitor, context);
    } else {
        td_set_byte_monitor(monitor, context);
    }
}

}  // namespace

TraceCapture::TraceCapture(bool verbose, TdPort *port) : port_(port) {
    if (!verbose) {
        // No byte monitor is installed in this case.
        set_sink(port_, TD_TRACE_OFF, nullptr);
        return;
    }
    set_sink(port_, TD_TRACE_CALLBACK, on_trace_line);
    set_monitor(port_, on_chunk, this);
}

TraceCapture::~TraceCapture() {
    set_monitor(port_, nullptr, nullptr);
    set_sink(port_, TD_TRACE_STDOUT, nullptr);
}

void TraceCapture::show_chunk(int direction, const uint8_t *bytes, int count, int64_t timestamp_us) {
    // The first chunk sets time zero. A chunk 1500000 µs after it gives since_us 1500000, printed
    // as "1.500000 TX".
    if (first_chunk_us_ < 0) first_chunk_us_ = timestamp_us;
    const int64_t since_us = timestamp_us - first_chunk_us_;
    char head[48];
    std::snprintf(head, sizeof head, "%lld.%06lld %s", static_cast<long long>(since_us / 1000000),
                  static_cast<long long>(since_us % 1000000), direction == TD_DIRECTION_TX ? "TX" : "RX");
    std::string line = head;
    if (count > 0) line += ' ' + hex_bytes({reinterpret_cast<const char *>(bytes), std::size_t(count)});
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

}  // namespace tandorctl
