#include "frame_exchange.h"

#include <cstring>

#include "exchange.h"
#include "receive_loop.h"
#include "serial_port.h"
#include "tandor.h"
#include "trace.h"

namespace tandor {

namespace {

constexpr int kAckLength = 4;
// A reply header is looked for only this far into the buffer.
constexpr int kHeaderSearchLimit = 128;

// What came besides the answer, for the verdict of a call that got none.
struct Sightings {
    int received;        // bytes that came, but for earlier requests' answers
    bool late;           // an earlier request's answer came after the reply wait
    bool late_own_kind;  // one of this very command: it may have been this call's
};

// An earlier request's answer, taken out as if it never came.
void note_late(Sightings &seen, const Attribution &attribution, uint8_t kind, uint8_t cmd, int length) {
    seen.received -= length;
    seen.late = seen.late || attribution.lateness_us > int64_t{kReplyWaitMs} * 1000;
    seen.late_own_kind = seen.late_own_kind || kind == cmd;
}

Reason reason_without_answer(const Sightings &seen) {
    if (seen.late_own_kind) return Reason::unattributable;
    if (seen.late) return Reason::late_answers;
    return seen.received > 0 ? Reason::damaged : Reason::no_answer;
}

struct FrameReader {
    RegisterFrame *reply;
    int min_len;
    uint8_t cmd;
    int data_count;
    int kept;  // bytes held after the last test
    Sightings seen;
    bool valid;  // the frame taken is this request's valid answer
};

// The first reply frame that is no earlier request's late answer, whatever
// its command and checksum.
Progress frame_reply_complete(Port &port, ReceiveBuffer &buffer, void *context, int *result) {
    FrameReader &reader = *static_cast<FrameReader *>(context);
    reader.seen.received += buffer.held - reader.kept;
    for (;;) {
        reader.kept = buffer.held;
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
        reader.kept = buffer.held;
        if (buffer.held < 3) return Progress::incomplete;
        const uint8_t len = buffer.bytes[2];
        if (len + 3 > buffer.held) return Progress::incomplete;

        Claim claim = Claim::stray;
        const int whole = whole_reply_frame(buffer.bytes, buffer.held);
        if (whole > 0) {
            const Attribution attribution = ledger_attribute(port.ledger, buffer.bytes[3], monotonic_us());
            if (attribution.claim == Claim::late) {
                note_late(reader.seen, attribution, buffer.bytes[3], reader.cmd, whole);
                drop_front(buffer, whole);
                continue;
            }
            claim = attribution.claim;
        }
        RegisterFrame &reply = *reader.reply;
        std::memcpy(&reply, buffer.bytes, 4);
        const int count = data_count(len);
        std::memcpy(reply.data, buffer.bytes + 4,
                    static_cast<size_t>(count < kFrameDataCapacity ? count : kFrameDataCapacity));
        reply.checksum = buffer.bytes[4 + count];
        reader.valid = claim == Claim::own &&
                       check_reply_frame(buffer.bytes, buffer.held, reader.cmd, reader.data_count) == FrameCheck::valid;
        buffer.used = len + 3;
        *result = 0;
        return Progress::complete;
    }
}

struct CheckedReader {
    RegisterFrame *reply;  // null: an acknowledgement, only looked for
    uint8_t cmd;
    int data_count;
    int kept;  // bytes held after the last test
    Sightings seen;
    bool valid;
};

// Keeps only what may still become the answer, so that garbage never fills
// the buffer and a valid frame behind any amount of it is found. Whole
// frames of earlier requests are taken out as if they never came.
Progress checked_reply_complete(Port &port, ReceiveBuffer &buffer, void *context, int *result) {
    CheckedReader &reader = *static_cast<CheckedReader *>(context);
    reader.seen.received += buffer.held - reader.kept;
    int start = 0;
    while (start < buffer.held) {
        const uint8_t *at = buffer.bytes + start;
        const int whole = whole_reply_frame(at, buffer.held - start);
        if (whole == 0) {
            drop_front(buffer, start);
            reader.kept = buffer.held;
            return Progress::incomplete;
        }
        if (whole < 0) {
            ++start;
            continue;
        }
        const Attribution attribution = ledger_attribute(port.ledger, at[3], monotonic_us());
        if (attribution.claim == Claim::own) {
            // The answer to this request: valid, or damaged (too short).
            reader.valid = data_count(at[2]) >= reader.data_count;
            if (reader.valid && reader.reply) {
                std::memcpy(reader.reply, at, 4);
                std::memcpy(reader.reply->data, at + 4, static_cast<size_t>(reader.data_count));
                reader.reply->checksum = at[whole - 1];
            }
            buffer.used = start + whole;
            *result = 0;
            return Progress::complete;
        }
        if (attribution.claim == Claim::late) note_late(reader.seen, attribution, at[3], reader.cmd, whole);
        remove_held(buffer, start, whole);
    }
    buffer.held = 0;
    reader.kept = 0;
    return Progress::incomplete;
}

// A crowded answer may be a late one: this request's own may still come.
Reason crowded_answer(Port &port, uint8_t cmd) {
    expect_answer(port, cmd);
    return Reason::unattributable;
}

struct CheckedRead {
    Ending ending;
    Reason reason;
    int received;
};

CheckedRead read_checked(Port &port, RegisterFrame *reply, uint8_t cmd, int data_count) {
    ReceiveBuffer buffer;
    CheckedReader reader = {reply, cmd, data_count, 0, {0, false, false}, false};
    int result = 0;
    const Ending ending = poll_reply(port, buffer, checked_reply_complete, &reader, &result);
    Reason reason = Reason::answered;
    switch (ending) {
        case Ending::complete: reason = reader.valid ? Reason::answered : Reason::damaged; break;
        case Ending::crowded: reason = crowded_answer(port, cmd); break;
        case Ending::budget: reason = reason_without_answer(reader.seen); break;
    }
    end_exchange(port, reason);
    return {ending, reason, reader.seen.received};
}

}  // namespace

int send_request_frame(Port &port, const RegisterFrame &frame) {
    settle_line(port, frame.cmd);
    const int outcome = send_unanswered_frame(port, frame);
    expect_answer(port, frame.cmd);
    return outcome;
}

int send_unanswered_frame(Port &port, const RegisterFrame &frame) {
    uint8_t wire[16];
    return send_with_outcome(port, wire, static_cast<uint32_t>(encode_frame(frame, wire)));
}

int wait_ack(Port &port, uint8_t cmd) {
    const CheckedRead read = read_checked(port, nullptr, cmd, 0);
    // Four bytes have always counted as the acknowledgement: callers that
    // check only the result keep treating any answer as one.
    if (read.reason == Reason::answered || read.received >= kAckLength) return 0;
    return read.ending == Ending::budget ? budget_spent(port) : 1;
}

int read_frame_reply(Port &port, RegisterFrame &reply, int min_len, uint8_t cmd, int data_count) {
    ReceiveBuffer buffer;
    FrameReader reader = {&reply, min_len, cmd, data_count, 0, {0, false, false}, false};
    int result = 0;
    const Ending ending = poll_reply(port, buffer, frame_reply_complete, &reader, &result);
    switch (ending) {
        case Ending::budget: end_exchange(port, reason_without_answer(reader.seen)); return budget_spent(port);
        case Ending::crowded: end_exchange(port, crowded_answer(port, cmd)); break;
        // The frame is the result whatever it is; the verdict says whether
        // it was this request's valid answer.
        case Ending::complete: end_exchange(port, reader.valid ? Reason::answered : Reason::damaged); break;
    }
    return result;
}

CheckedAnswer read_checked_reply(Port &port, RegisterFrame &reply, uint8_t cmd, int data_count) {
    const CheckedRead read = read_checked(port, &reply, cmd, data_count);
    if (read.ending == Ending::budget) budget_spent(port);
    if (read.reason == Reason::answered) return CheckedAnswer::valid;
    return read.reason == Reason::no_answer ? CheckedAnswer::none : CheckedAnswer::bad;
}

}  // namespace tandor
