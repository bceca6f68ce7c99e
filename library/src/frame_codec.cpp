/*
 * Turns register frame records into wire bytes and checks received bytes as reply frames.
 * Checksums are the sum of every byte before them. The reply tests work on partial input, so a
 * caller can tell a frame still arriving from bytes that can never become one.
 */
#include "frame_codec.h"

#include <cstring>

namespace tandor {

namespace {

// The controller's reply frames carry at most a record's data bytes.
constexpr int kMaxReplyLen = kFrameDataCapacity + 2;

}  // namespace

uint8_t frame_checksum(const RegisterFrame &frame) {
    int count = data_count(frame.len);
    // Clamped so that a LEN above 13 never reads past the record's eleven data bytes.
    if (count > kFrameDataCapacity) count = kFrameDataCapacity;
    unsigned sum = frame.sync + frame.dir + frame.len + frame.cmd;
    for (int i = 0; i < count; ++i) sum += frame.data[i];
    return static_cast<uint8_t>(sum);
}

int encode_frame(const RegisterFrame &frame, uint8_t *wire) {
    std::memcpy(wire, &frame, 4);
    int count = data_count(frame.len);
    if (count > kFrameDataCapacity) count = kFrameDataCapacity;
    std::memcpy(wire + 4, frame.data, static_cast<size_t>(count));
    wire[4 + count] = frame.checksum;
    return 5 + count;
}

int whole_reply_frame(const uint8_t *bytes, int count) {
    if (count < 1) return 0;
    if (bytes[0] != kFrameSync) return -1;
    if (count < 2) return 0;
    if (bytes[1] != kDirReply) return -1;
    if (count < 3) return 0;
    const int len = bytes[2];
    if (len < 2 || len > kMaxReplyLen) return -1;
    if (count < len + 3) return 0;
    unsigned sum = 0;
    // For LEN 3, bytes 0 to 4 are summed, the checksum is byte 5, and 6 is returned.
    for (int i = 0; i < len + 2; ++i) sum += bytes[i];
    return bytes[len + 2] == static_cast<uint8_t>(sum) ? len + 3 : -1;
}

FrameCheck check_reply_frame(const uint8_t *bytes, int count, uint8_t cmd, int min_data) {
    const int whole = whole_reply_frame(bytes, count);
    if (whole < 0) return FrameCheck::rejected;
    // LEN and CMD are tested as soon as they arrive, so a partial frame is rejected early.
    if (count >= 3 && data_count(bytes[2]) < min_data) return FrameCheck::rejected;
    if (count >= 4 && bytes[3] != cmd) return FrameCheck::rejected;
    return whole == 0 ? FrameCheck::incomplete : FrameCheck::valid;
}

}  // namespace tandor
