// Register frames on the port: a request written, its acknowledgement or
// reply read through the receive loop, with the exchange's verdict.
#pragma once

#include <cstdint>

#include "frame_codec.h"

namespace tandor {

// Writes the frame's LEN + 3 wire bytes; the write outcome of send_text.
int send_frame(const RegisterFrame &frame);

// Waits for the acknowledgement of a set request of command cmd: any whole
// reply frame 55 A5 LEN CMD [DATA] CHK of that command with a right
// checksum, whatever its data bytes; the wait ends as soon as it is whole.
// 0 once it came, or once at least 4 other bytes came and the line fell
// quiet behind them (the verdict then says the answer was damaged); 1 when
// fewer came within the wait (after the budget's trace).
int wait_ack(uint8_t cmd);

// 0 once a reply frame of at least min_len wire bytes is decoded into reply,
// 1 when the budget is spent (reply untouched). The first reply frame is
// taken whatever it holds; the verdict says whether it was the valid answer
// to command cmd with at least data_count data bytes.
int read_frame_reply(RegisterFrame &reply, int min_len, uint8_t cmd, int data_count);

// What a checked read got.
enum class CheckedAnswer {
    valid,           // the answer, decoded
    none,            // no byte came within the wait
    damaged,         // bytes came, but no valid answer
    unattributable,  // an answer came, but it may be an earlier request's
};

// Waits for the one valid answer to a request of command cmd, a reply with
// at least data_count (0 to 11) data bytes, skipping whatever else arrives
// and the late answers still owed to earlier requests; reply gets its first
// data_count data bytes. Sets the verdict.
CheckedAnswer read_checked_reply(RegisterFrame &reply, uint8_t cmd, int data_count);

}  // namespace tandor
