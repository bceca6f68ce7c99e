// The library's trace lines and the bytes on the wire, kept off the
// program's own output: with -v they go to stderr (the trace lines as the
// library wrote them, each chunk as "SECONDS TX|RX HEX" from the first
// chunk on); without it, nowhere.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tandor.h"

namespace tandorctl {

class TraceCapture {
public:
    // verbose: show the trace lines and the bytes on stderr. Those of port,
    // a handle, when given, else of the library's default port.
    explicit TraceCapture(bool verbose, TdPort *port = nullptr);
    ~TraceCapture();  // the port's traces go back to stdout, the monitor off
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    // The program's own stdout.
    std::FILE *output() const { return stdout; }

    // One chunk of the wire as a line on stderr.
    void show_chunk(int direction, const uint8_t *bytes, int count, int64_t timestamp_us);

private:
    TdPort *port_;
    int64_t first_chunk_us_ = -1;
};

// Writes a trace line to stderr byte for byte, whole among the lines of
// other threads (platform part).
void write_trace_line(const char *text, int length);

}  // namespace tandorctl
