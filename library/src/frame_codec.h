// Register frames: 55 5A LEN CMD DATA... CHK requests, 55 A5 ... replies.
// LEN counts CMD, the data bytes and the checksum; the checksum is the sum
// of every byte before it, modulo 256.
#pragma once

#include <cstdint>

namespace tandor {

constexpr uint8_t kFrameSync = 0x55;
constexpr uint8_t kDirRequest = 0x5A;
constexpr uint8_t kDirReply = 0xA5;
constexpr int kFrameDataCapacity = 11;

// One frame as a 16-byte record; the checksum always sits in the last byte,
// on the wire it follows the last data byte.
struct RegisterFrame {
    uint8_t sync;
    uint8_t dir;
    uint8_t len;
    uint8_t cmd;
    uint8_t data[kFrameDataCapacity];
    uint8_t checksum;
};
static_assert(sizeof(RegisterFrame) == 16, "a frame record is 16 bytes");

uint8_t frame_checksum(const RegisterFrame &frame);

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

// What the bytes from a position on are, as the answer to a request.
enum class FrameCheck {
    incomplete,  // so far a valid answer; more bytes are needed
    valid,       // 55 A5 LEN CMD DATA CHK with CMD, at least min_data data bytes, checksum right
    rejected,    // not the answer: another header or CMD, too few data bytes, a wrong checksum
};
FrameCheck check_reply_frame(const uint8_t *bytes, int count, uint8_t cmd, int min_data);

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
