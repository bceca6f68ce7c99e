// Register frames on a port: a request written, its acknowledgement or
// reply read through the receive loop, with the exchange's verdict.
#pragma once

#include <cstdint>

#include "frame_codec.h"
#include "port_object.h"

namespace tandor {

// Settles the line, writes the frame's LEN + 3 wire bytes and expects an
// answer of its command; the write outcome of send_with_outcome.
int send_request_frame(Port &port, const RegisterFrame &frame);
// Writes a frame that gets no answer; the write outcome.
int send_unanswered_frame(Port &port, const RegisterFrame &frame);

// Waits for the acknowledgement of a set request of command cmd: any whole
// reply frame 55 A5 LEN CMD [DATA] CHK of that command with a right
// checksum, whatever its data bytes; the wait ends as soon as it is whole.
// 0 once it came, or when at least 4 other bytes came within the wait (the
// verdict then says the answer was damaged); 1 when fewer came (after the
// budget's trace).
int wait_ack(Port &port, uint8_t cmd);

// 0 once a reply frame of at least min_len wire bytes is decoded into reply,
// 1 when the budget is spent (reply untouched). The first reply frame that
// is not an earlier request's late answer is taken whatever it holds; the
// verdict says whether it was the valid answer to command cmd with at least
// data_count data bytes.
int read_frame_reply(Port &port, RegisterFrame &reply, int min_len, uint8_t cmd, int data_count);

// What a checked read got.
enum class CheckedAnswer {
    valid,  // the answer, decoded
    none,   // no byte came within the wait
    bad,    // bytes came, but no valid answer (the verdict tells why)
};

// Waits for the one valid answer to a request of command cmd, a reply with
// at least data_count (0 to 11) data bytes, skipping whatever else arrives
// and the late answers to earlier requests; reply gets its first data_count
// data bytes. Sets the verdict.
CheckedAnswer read_checked_reply(Port &port, RegisterFrame &reply, uint8_t cmd, int data_count);

}  // namespace tandor
