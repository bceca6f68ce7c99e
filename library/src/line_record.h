// What last crossed a port's line, kept for its readers: the request just
// written, which a half-duplex adapter sends straight back ahead of the
// answer; when a byte last went out or came in; whether a text answer's
// line end is still on its way.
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
    // A text answer ended at its status word: its CR LF, arriving later,
    // belongs to it and not to the next answer.
    bool text_tail_due;
};

// A write went out: it is the echo to skip from now on.
void note_written(LineRecord &line, const uint8_t *bytes, uint32_t count);
// Bytes came in.
void note_received(LineRecord &line);

}  // namespace tandor
