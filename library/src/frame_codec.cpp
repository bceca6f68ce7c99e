#include "frame_codec.h"

#include <cstring>

#include "exchange.h"
#include "receive_loop.h"
#include "serial_port.h"
#include "tandor.h"

namespace tandor {

namespace {

constexpr int kAckLength = 4;
// A reply header is looked for only this far into the buffer.
constexpr int kHeaderSearchLimit = 128;

int data_count(uint8_t len) { return len > 2 ? len - 2 : 0; }

// The data byte of an acknowledgement: the controller's status.
constexpr int kAckDataCount = 1;

struct FrameReader {
    RegisterFrame *reply;
    int min_len;
    uint8_t cmd;
    int data_count;
    bool bytes_came;
    bool valid;
};

bool frame_reply_complete(ReceiveBuffer &buffer, void *context, int *result) {
    FrameReader &reader = *static_cast<FrameReader *>(context);
    reader.bytes_came = true;
    if (buffer.held < reader.min_len) return false;

    // Only held bytes count: the space behind them may hold stale bytes.
    const int last = buffer.held - 2 < kHeaderSearchLimit - 1 ? buffer.held - 2 : kHeaderSearchLimit - 1;
    int header = 0;
    while (header <= last && !(buffer.bytes[header] == kFrameSync && buffer.bytes[header + 1] == kDirReply)) {
        ++header;
    }
    if (header > last) return false;
    if (header > 0) {
        // Drop what came before the header; later bytes go right behind the frame.
        std::memmove(buffer.bytes, buffer.bytes + header, static_cast<size_t>(buffer.held - header));
        buffer.held -= header;
    }
    if (buffer.held < 3) return false;
    const uint8_t len = buffer.bytes[2];
    if (len + 3 > buffer.held) return false;

    RegisterFrame &reply = *reader.reply;
    std::memcpy(&reply, buffer.bytes, 4);
    const int count = data_count(len);
    std::memcpy(reply.data, buffer.bytes + 4,
                static_cast<size_t>(count < kFrameDataCapacity ? count : kFrameDataCapacity));
    reply.checksum = buffer.bytes[4 + count];
    reader.valid = check_reply_frame(buffer.bytes, buffer.held, reader.cmd, reader.data_count) == FrameCheck::valid;
    *result = 0;
    return true;
}

struct CheckedReader {
    RegisterFrame *reply;  // null: the frame is only looked for
    uint8_t cmd;
    int data_count;
    int received;  // bytes that came, all told
    int kept;      // bytes held after the last test
};

// Drops the first count held bytes.
void drop_front(ReceiveBuffer &buffer, int count) {
    std::memmove(buffer.bytes, buffer.bytes + count, static_cast<size_t>(buffer.held - count));
    buffer.held -= count;
}

// Keeps only what may still become the answer, so that garbage never fills
// the buffer and a valid frame behind any amount of it is found.
bool checked_reply_complete(ReceiveBuffer &buffer, void *context, int *result) {
    CheckedReader &reader = *static_cast<CheckedReader *>(context);
    reader.received += buffer.held - reader.kept;
    for (int start = 0; start < buffer.held; ++start) {
        switch (check_reply_frame(buffer.bytes + start, buffer.held - start, reader.cmd, reader.data_count)) {
            case FrameCheck::rejected: continue;
            case FrameCheck::incomplete:
                drop_front(buffer, start);
                reader.kept = buffer.held;
                return false;
            case FrameCheck::valid:
                if (reader.reply) {
                    std::memcpy(reader.reply, buffer.bytes + start, 4);
                    std::memcpy(reader.reply->data, buffer.bytes + start + 4, static_cast<size_t>(reader.data_count));
                    reader.reply->checksum = buffer.bytes[start + 4 + reader.data_count];
                }
                *result = 0;
                return true;
        }
    }
    buffer.held = 0;
    reader.kept = 0;
    return false;
}

}  // namespace

uint8_t frame_checksum(const RegisterFrame &frame) {
    int count = data_count(frame.len);
    if (count > kFrameDataCapacity) count = kFrameDataCapacity;
    unsigned sum = frame.sync + frame.dir + frame.len + frame.cmd;
    for (int i = 0; i < count; ++i) sum += frame.data[i];
    return static_cast<uint8_t>(sum);
}

FrameCheck check_reply_frame(const uint8_t *bytes, int count, uint8_t cmd, int data_count) {
    const int len = data_count + 2;
    const uint8_t header[4] = {kFrameSync, kDirReply, static_cast<uint8_t>(len), cmd};
    unsigned sum = 0;
    for (int i = 0; i < count && i < len + 3; ++i) {
        if (i < 4 && bytes[i] != header[i]) return FrameCheck::rejected;
        if (i == len + 2) return bytes[i] == static_cast<uint8_t>(sum) ? FrameCheck::valid : FrameCheck::rejected;
        sum += bytes[i];
    }
    return FrameCheck::incomplete;
}

int send_frame(const RegisterFrame &frame) {
    uint8_t wire[128] = {};
    std::memcpy(wire, &frame, 4);
    int count = data_count(frame.len);
    if (count > kFrameDataCapacity) count = kFrameDataCapacity;
    std::memcpy(wire + 4, frame.data, static_cast<size_t>(count));
    wire[4 + count] = frame.checksum;
    return send_with_outcome(wire, static_cast<uint32_t>(5 + count));
}

int wait_ack(uint8_t cmd) {
    ReceiveBuffer buffer;
    CheckedReader reader = {nullptr, cmd, kAckDataCount, 0, 0};
    int result = 0;
    const bool valid = poll_reply(buffer, checked_reply_complete, &reader, &result);
    set_exchange_verdict(verdict_of(valid, reader.received > 0));
    // Four bytes have always counted as the acknowledgement.
    return valid || reader.received >= kAckLength ? 0 : budget_spent();
}

int read_frame_reply(RegisterFrame &reply, int min_len, uint8_t cmd, int data_count) {
    ReceiveBuffer buffer;
    FrameReader reader = {&reply, min_len, cmd, data_count, false, false};
    const int result = receive_reply(buffer, frame_reply_complete, &reader);
    set_exchange_verdict(verdict_of(result == 0 && reader.valid, reader.bytes_came));
    return result;
}

int read_checked_reply(RegisterFrame &reply, uint8_t cmd, int data_count) {
    ReceiveBuffer buffer;
    CheckedReader reader = {&reply, cmd, data_count, 0, 0};
    const int result = receive_reply(buffer, checked_reply_complete, &reader);
    const int verdict = verdict_of(result == 0, reader.received > 0);
    set_exchange_verdict(verdict);
    if (verdict == TD_EXCHANGE_ANSWERED) return TD_GET_OK;
    return verdict == TD_EXCHANGE_BAD_ANSWER ? TD_GET_BAD_ANSWER : TD_GET_NO_ANSWER;
}

}  // namespace tandor
