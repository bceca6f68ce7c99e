#include "frame_exchange.h"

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

struct FrameReader {
    RegisterFrame *reply;
    int min_len;
    uint8_t cmd;
    int data_count;
    bool bytes_came;
    bool valid;
    LateClaim late;  // the frame taken is an answer owed to an earlier request
};

Progress frame_reply_complete(ReceiveBuffer &buffer, void *context, int *result) {
    FrameReader &reader = *static_cast<FrameReader *>(context);
    reader.bytes_came = true;
    if (buffer.held < reader.min_len) return Progress::incomplete;

    // Only held bytes count: the space behind them may hold stale bytes.
    const int last = buffer.held - 2 < kHeaderSearchLimit - 1 ? buffer.held - 2 : kHeaderSearchLimit - 1;
    int header = 0;
    while (header <= last && !(buffer.bytes[header] == kFrameSync && buffer.bytes[header + 1] == kDirReply)) {
        ++header;
    }
    if (header > last) return Progress::incomplete;
    // Drop what came before the header; later bytes go right behind the frame.
    if (header > 0) drop_front(buffer, header);
    if (buffer.held < 3) return Progress::incomplete;
    const uint8_t len = buffer.bytes[2];
    if (len + 3 > buffer.held) return Progress::incomplete;

    RegisterFrame &reply = *reader.reply;
    std::memcpy(&reply, buffer.bytes, 4);
    const int count = data_count(len);
    std::memcpy(reply.data, buffer.bytes + 4,
                static_cast<size_t>(count < kFrameDataCapacity ? count : kFrameDataCapacity));
    reply.checksum = buffer.bytes[4 + count];
    reader.valid = check_reply_frame(buffer.bytes, buffer.held, reader.cmd, reader.data_count) == FrameCheck::valid;
    reader.late =
        whole_reply_frame(buffer.bytes, buffer.held) > 0 ? claim_late_answer(buffer.bytes[3]) : LateClaim::none;
    buffer.used = len + 3;
    *result = 0;
    return Progress::complete;
}

struct CheckedReader {
    RegisterFrame *reply;  // null: an acknowledgement, only looked for
    uint8_t cmd;
    int data_count;
    int received;  // bytes that came, all told, but for late answers
    int kept;      // bytes held after the last test
    bool valid;
    bool late_own_kind;     // a late answer of this very command was skipped
    bool claimed_doubtful;  // a doubtful one among the late answers skipped
};

// Keeps only what may still become the answer, so that garbage never fills
// the buffer and a valid frame behind any amount of it is found. Whole
// frames owed to earlier requests are taken out as if they never came.
Progress checked_reply_complete(ReceiveBuffer &buffer, void *context, int *result) {
    CheckedReader &reader = *static_cast<CheckedReader *>(context);
    reader.received += buffer.held - reader.kept;
    int start = 0;
    while (start < buffer.held) {
        uint8_t *at = buffer.bytes + start;
        const int count = buffer.held - start;
        const int whole = whole_reply_frame(at, count);
        const LateClaim claim = whole > 0 ? claim_late_answer(at[3]) : LateClaim::none;
        if (claim != LateClaim::none) {
            reader.late_own_kind = reader.late_own_kind || at[3] == reader.cmd;
            reader.claimed_doubtful = reader.claimed_doubtful || claim == LateClaim::doubtful;
            std::memmove(at, at + whole, static_cast<size_t>(count - whole));
            buffer.held -= whole;
            reader.received -= whole;
            continue;
        }
        const FrameCheck check = check_reply_frame(at, count, reader.cmd, reader.data_count);
        if (check == FrameCheck::valid) {
            if (reader.reply) {
                std::memcpy(reader.reply, at, 4);
                std::memcpy(reader.reply->data, at + 4, static_cast<size_t>(reader.data_count));
                reader.reply->checksum = at[whole - 1];
            }
            reader.valid = true;
            buffer.used = start + whole;
            *result = 0;
            return Progress::complete;
        }
        // A frame of another command still on its way may be a late answer.
        if (check == FrameCheck::incomplete || whole == 0) {
            drop_front(buffer, start);
            reader.kept = buffer.held;
            return Progress::incomplete;
        }
        ++start;
    }
    buffer.held = 0;
    reader.kept = 0;
    // Nothing held can become the answer: judged once the line falls quiet,
    // for an acknowledgement once four bytes came.
    const int enough = reader.reply ? 1 : kAckLength;
    *result = 0;
    return reader.received >= enough ? Progress::complete_if_quiet : Progress::incomplete;
}

CheckedAnswer checked_outcome(Ending ending, const CheckedReader &reader) {
    switch (ending) {
        case Ending::complete: return reader.valid ? CheckedAnswer::valid : CheckedAnswer::damaged;
        case Ending::crowded: return CheckedAnswer::unattributable;
        case Ending::budget: break;
    }
    if (reader.late_own_kind) return CheckedAnswer::unattributable;
    return reader.received > 0 ? CheckedAnswer::damaged : CheckedAnswer::none;
}

void set_checked_verdict(CheckedAnswer answer, Ending ending, const CheckedReader &reader) {
    switch (answer) {
        case CheckedAnswer::valid: set_exchange_verdict(TD_EXCHANGE_ANSWERED); break;
        case CheckedAnswer::none: set_exchange_verdict(TD_EXCHANGE_NO_ANSWER); break;
        case CheckedAnswer::damaged: set_exchange_verdict(TD_EXCHANGE_BAD_ANSWER); break;
        case CheckedAnswer::unattributable:
            // Answers that came together were dropped together.
            set_unattributable_verdict(ending == Ending::crowded || reader.claimed_doubtful);
            break;
    }
}

struct CheckedRead {
    CheckedAnswer answer;
    Ending ending;
    int received;
};

CheckedRead read_checked(RegisterFrame *reply, uint8_t cmd, int data_count) {
    expect_answer(cmd);
    ReceiveBuffer buffer;
    CheckedReader reader = {reply, cmd, data_count, 0, 0, false, false, false};
    int result = 0;
    const Ending ending = poll_reply(buffer, checked_reply_complete, &reader, &result, confirm_quiet_ms());
    const CheckedAnswer answer = checked_outcome(ending, reader);
    set_checked_verdict(answer, ending, reader);
    return {answer, ending, reader.received};
}

}  // namespace

int send_frame(const RegisterFrame &frame) {
    uint8_t wire[16];
    return send_with_outcome(wire, static_cast<uint32_t>(encode_frame(frame, wire)));
}

int wait_ack(uint8_t cmd) {
    const CheckedRead read = read_checked(nullptr, cmd, 0);
    // Four bytes have always counted as the acknowledgement.
    return read.answer == CheckedAnswer::valid || read.received >= kAckLength ? 0 : budget_spent();
}

int read_frame_reply(RegisterFrame &reply, int min_len, uint8_t cmd, int data_count) {
    expect_answer(cmd);
    ReceiveBuffer buffer;
    FrameReader reader = {&reply, min_len, cmd, data_count, false, false, LateClaim::none};
    int result = 0;
    const Ending ending = poll_reply(buffer, frame_reply_complete, &reader, &result, confirm_quiet_ms());
    if (ending == Ending::budget) {
        set_exchange_verdict(verdict_of(false, reader.bytes_came));
        return budget_spent();
    }
    // The frame is the result whatever it is; the verdict says whether it
    // was this request's answer beyond doubt.
    if (ending == Ending::crowded || reader.late != LateClaim::none) {
        set_unattributable_verdict(ending == Ending::crowded || reader.late == LateClaim::doubtful);
    } else {
        set_exchange_verdict(verdict_of(reader.valid, true));
    }
    return result;
}

CheckedAnswer read_checked_reply(RegisterFrame &reply, uint8_t cmd, int data_count) {
    const CheckedRead read = read_checked(&reply, cmd, data_count);
    if (read.ending == Ending::budget) budget_spent();
    return read.answer;
}

}  // namespace tandor
