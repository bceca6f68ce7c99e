// The wire log: one line per frame, text line or event, flushed at once so a
// test can read it while the simulator runs. Line format:
//   <seconds since start, 6 decimals> <TAG> [hex bytes] [ "text" ]
// Tags: RX, TX (frames and text lines), and events such as BAD, SKIP, STRAY,
// FLOOD, PIECE, NO-ANSWER, HANGUP, EVENT. Once a limit of bytes is written,
// one line "LIMIT log limit reached" ends the log: random input must not fill
// the disk.
#pragma once

#include "clock.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sim {

class WireLog {
public:
    WireLog() = default;
    ~WireLog();
    WireLog(const WireLog &) = delete;
    WireLog &operator=(const WireLog &) = delete;

    // nullptr: standard error. Writes no line once limit bytes are written.
    bool open(const char *path, long long limit);

    // "<time> <tag> <hex>", then the bytes quoted as text when with_text is
    // set, then "(why)" when why is given.
    void bytes(const char *tag, const uint8_t *data, size_t count, bool with_text = false, const char *why = nullptr);
    // "<time> <tag> <printf text>"
    void note(const char *tag, const char *format, ...) __attribute__((format(printf, 3, 4)));

private:
    // Starts a line with the time and tag; false once the log has stopped.
    bool begin(const char *tag);
    void end();
    void put(const char *format, ...) __attribute__((format(printf, 2, 3)));

    FILE *out_ = stderr;
    Nanos start_ = now_ns();
    long long limit_ = LLONG_MAX;  // until open() sets it
    long long written_ = 0;
    bool stopped_ = false;
};

}  // namespace sim
