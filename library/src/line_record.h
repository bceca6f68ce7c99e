// What last crossed the line, kept for the readers: the request just
// written, which a half-duplex adapter sends straight back ahead of the
// answer, and when a byte last went out or came in.
#pragma once

#include <cstdint>

namespace tandor {

// Requests are at most this long; a longer write is no request to echo.
constexpr int kEchoCapacity = 128;

struct LineRecord {
    uint8_t echo[kEchoCapacity];
    int echo_count;            // 0: nothing to skip
    int64_t last_activity_us;  // monotonic; 0: nothing since the port opened
    int64_t last_written_us;   // when the request just written went out
};

LineRecord &line_record();

// A write went out: it is the echo to skip from now on.
void note_written(const uint8_t *bytes, uint32_t count);
// Bytes came in.
void note_received();
// A port just opened: nothing written, nothing received.
void reset_line_record();

}  // namespace tandor
