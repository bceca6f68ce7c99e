// Register frames: 55 5A LEN CMD DATA... CHK requests, 55 A5 ... replies.
// LEN counts CMD, the data bytes and the checksum; the checksum is the sum
// of every byte before it, modulo 256. Bytes and records only: no I/O.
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

// The data bytes that LEN announces.
inline int data_count(uint8_t len) { return len > 2 ? len - 2 : 0; }

// The wire bytes of a request record, its checksum right behind the data:
// LEN + 3 bytes into wire (room for 16); their count.
int encode_frame(const RegisterFrame &frame, uint8_t *wire);

// A whole reply frame of any command at the start of bytes: 55 A5 LEN CMD
// DATA CHK with LEN 2 to 13 and its checksum right. Its wire length; 0 while
// the bytes may still become one; -1 when they cannot.
int whole_reply_frame(const uint8_t *bytes, int count);

// What the bytes from a position on are, as the answer to a request.
enum class FrameCheck {
    incomplete,  // so far a valid answer; more bytes are needed
    valid,       // 55 A5 LEN CMD DATA CHK with CMD, at least min_data data bytes, checksum right
    rejected,    // not the answer: another header or CMD, too few data bytes, a wrong checksum
};
FrameCheck check_reply_frame(const uint8_t *bytes, int count, uint8_t cmd, int min_data);

}  // namespace tandor
