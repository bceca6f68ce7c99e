// Register frame layout shared by the request parser and the controller:
// 55 5A LEN CMD DATA... CHK from the host, 55 A5 LEN CMD DATA... CHK back.
// Written apart from the library's codec on purpose, so that the simulator cross-checks it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr uint8_t kSync = 0x55;
constexpr uint8_t kRequestDir = 0x5A;
constexpr uint8_t kReplyDir = 0xA5;
constexpr uint8_t kMinLen = 2;          // CMD and CHK only
constexpr uint8_t kMaxRequestLen = 13;  // eleven data bytes
constexpr size_t kMaxFrameBytes = kMaxRequestLen + 3;

// Sum of all bytes modulo 256.
inline uint8_t checksum(const uint8_t *bytes, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

// Writes 55 A5 LEN CMD DATA CHK into out (room for kMaxFrameBytes); returns its length.
inline size_t build_reply(uint8_t cmd, const uint8_t *data, size_t data_len, uint8_t *out) {
    out[0] = kSync;
    out[1] = kReplyDir;
    out[2] = static_cast<uint8_t>(data_len + 2);
    out[3] = cmd;
    for (size_t i = 0; i < data_len; ++i) out[4 + i] = data[i];
    out[4 + data_len] = checksum(out, 4 + data_len);
    return data_len + 5;
}

}  // namespace sim
