/*
 * Converts bytes to the telnet wire form and back. escape doubles 0xFF within a capacity, and
 * com_port_command wraps an escaped value in a COM port subnegotiation frame. Decoder runs
 * received bytes through a state machine whose state carries across feed calls. ClientSession is
 * the decoder's sink: during receive() it stores line bytes in the caller's buffer, answers
 * negotiations through the per-option us_ and him_ states, and records COM port acknowledgements.
 * Answers, commands and escaped line bytes all go into one outbox, which the caller drains and
 * reports through outbox_sent.
 */
#include "telnet_codec.h"

#include <cstring>

namespace tandor::telnet {

size_t escape(const uint8_t *bytes, size_t count, uint8_t *out, size_t capacity, size_t *consumed) {
    size_t written = 0;
    size_t taken = 0;
    for (; taken < count; ++taken) {
        // Escaping stops at the first byte whose escaped form does not fit, so a 0xFF is never
        // split from its double; for {0x41, 0xFF} with capacity 2, 0x41 is written, 0xFF needs 1 +
        // 2 > 2, so consumed is 1 and the result is 1.
        const size_t need = bytes[taken] == kIac ? 2 : 1;
        if (written + need > capacity) break;
        out[written++] = bytes[taken];
        if (need == 2) out[written++] = kIac;
    }
    *consumed = taken;
    return written;
}

size_t com_port_command(uint8_t command, const uint8_t *value, size_t length, uint8_t *out, size_t capacity) {
    const uint8_t head[] = {kIac, kSb, kComPort, command};
    // escape gets capacity minus the head and minus two, so the closing IAC SE always fits; in
    // send_command's 32-byte frame that leaves 26 bytes for the escaped value.
    if (capacity < sizeof head + 2) return 0;
    std::memcpy(out, head, sizeof head);
    size_t consumed = 0;
    const size_t written =
        sizeof head + escape(value, length, out + sizeof head, capacity - sizeof head - 2, &consumed);
    // A value that did not fit completely rejects the whole frame, even though out already holds a
    // partial one.
    if (consumed < length) return 0;
    out[written] = kIac;
    out[written + 1] = kSe;
    return written + 2;
}

void Decoder::feed(const uint8_t *bytes, size_t count, DecoderSink &sink) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (state_) {
            case State::data:
                if (byte == kIac) {
                    state_ = State::command;
                } else {
                    sink.data(byte);
                }
                break;
            // Bytes beyond kSubCapacity are dropped, but the subnegotiation is still delivered at
            // IAC SE with the first 64.
            case State::sub:
                if (byte == kIac) {
                    state_ = State::sub_command;
                } else if (sub_count_ < kSubCapacity) {
                    sub_[sub_count_++] = byte;
                }
                break;
            case State::sub_command:
                // IAC IAC inside a subnegotiation stands for one 0xFF value byte.
                if (byte == kIac) {
                    if (sub_count_ < kSubCapacity) sub_[sub_count_++] = byte;
                    state_ = State::sub;
                    break;
                }
                if (byte == kSe) {
                    state_ = State::data;
                    sink.subnegotiation(sub_, sub_count_);
                    break;
                }
                // A command inside a subnegotiation ends it unfinished; the
                // command itself counts.
                [[fallthrough]];
            // In the command state, IAC IAC is a line byte 0xFF, and any byte from kWill upward
            // (WILL, WONT, DO, DONT, since 255 was taken first) waits for its option. SB starts a
            // subnegotiation with an empty buffer, and any other command byte is dropped.
            case State::command:
                state_ = State::data;
                if (byte == kIac) {
                    sink.data(byte);
                } else if (byte >= kWill) {
                    verb_ = byte;
                    state_ = State::option;
                } else if (byte == kSb) {
                    sub_count_ = 0;
                    state_ = State::sub;
                }
                break;
            case State::option:
                state_ = State::data;
                sink.negotiation(verb_, byte);
                break;
        }
    }
}

namespace {

// These options are accepted, the first list when the server says DO and the second when it says
// WILL; every other option, ECHO among them, is refused.
bool we_perform(uint8_t option) { return option == kBinary || option == kSuppressGoAhead || option == kComPort; }
bool server_performs(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

}  // namespace

// Value-initializing both arrays starts every option disabled and not asked.
ClientSession::ClientSession() : us_(), him_() {}

void ClientSession::start() {
    ask(kWill, kBinary);
    ask(kDo, kBinary);
    ask(kWill, kComPort);
}

bool ClientSession::send_command(uint8_t command, const uint8_t *value, size_t length) {
    uint8_t frame[32];
    const size_t size = com_port_command(command, value, length, frame, sizeof frame);
    // size 0 means the value did not fit, and queue fails when the outbox lacks room; purges are
    // counted only once queued, so acknowledgements pair with purges that were really sent.
    if (size == 0 || !queue(frame, size)) return false;
    if (command == kPurgeData) ++purges_sent_;
    return true;
}

size_t ClientSession::send_data(const uint8_t *bytes, size_t count) {
    size_t consumed = 0;
    // Only the outbox's free room limits line bytes, not kAnswerRoom; the caller resends whatever
    // lies beyond the count returned.
    outbox_count_ += escape(bytes, count, outbox_ + outbox_count_, kOutboxCapacity - outbox_count_, &consumed);
    return consumed;
}

size_t ClientSession::receive(const uint8_t *bytes, size_t count, uint8_t *data) {
    // data_out_ is set only for this call, so data() calls made by feed write into the caller's
    // buffer; each input byte yields at most one line byte, so count bytes of room suffice.
    data_out_ = data;
    data_count_ = 0;
    cut_ = false;
    decoder_.feed(bytes, count, *this);
    data_out_ = nullptr;
    return data_count_;
}

void ClientSession::outbox_sent(size_t count) {
    if (count >= outbox_count_) {
        outbox_count_ = 0;
        return;
    }
    // Sent bytes leave the front: with 10 queued and 4 sent, the last 6 move down.
    std::memmove(outbox_, outbox_ + count, outbox_count_ - count);
    outbox_count_ -= count;
}

bool ClientSession::acknowledged(uint8_t command) const { return command < kComPortCommandCount && acked_[command]; }

uint32_t ClientSession::acknowledged_value(uint8_t command) const {
    return command < kComPortCommandCount ? ack_value_[command] : 0;
}

void ClientSession::forget_acknowledgement(uint8_t command) {
    if (command < kComPortCommandCount) acked_[command] = false;
}

void ClientSession::data(uint8_t byte) {
    // Line bytes arriving while no receive buffer is set are dropped.
    if (data_out_ != nullptr) data_out_[data_count_++] = byte;
}

// The answer rules: a request for a state the option already has, or the
// answer to our own request, gets no reply; a new request is accepted or
// refused by the option's rule.
void ClientSession::negotiation(uint8_t verb, uint8_t option) {
    const bool for_us = verb == kDo || verb == kDont;
    const bool on = verb == kDo || verb == kWill;
    OptionState &state = for_us ? us_[option] : him_[option];
    const bool acceptable = for_us ? we_perform(option) : server_performs(option);
    const uint8_t yes = for_us ? kWill : kDo;
    const uint8_t no = for_us ? kWont : kDont;
    // Any DONT COM-PORT, even one answering our WILL, marks the refusal, and nothing clears it.
    if (option == kComPort && for_us && !on) com_port_refused_ = true;

    // The server's answer to our own request sets the state without a reply: after start's WILL
    // COM-PORT, a DO enables us_[kComPort] and queues nothing.
    if (state.asked) {
        state.asked = false;
        state.enabled = on;
        return;
    }
    // Not answering a request for the state already in force keeps two peers from answering each
    // other in a loop.
    if (on == state.enabled) return;
    // A refused option stays disabled: WILL ECHO from the server queues DONT ECHO, because
    // server_performs refuses it.
    if (on && !acceptable) {
        queue_verb(no, option);
        return;
    }
    state.enabled = on;
    queue_verb(on ? yes : no, option);
}

void ClientSession::subnegotiation(const uint8_t *bytes, size_t count) {
    if (count < 2 || bytes[0] != kComPort || bytes[1] < kServerOffset) return;
    // A server code of 112, for example, becomes 12, which is PURGE-DATA.
    const uint8_t command = static_cast<uint8_t>(bytes[1] - kServerOffset);
    if (command >= kComPortCommandCount) return;
    uint32_t value = 0;
    // Up to four value bytes are read, most significant first: 00 00 25 80 gives 9600.
    for (size_t i = 2; i < count && i < 6; ++i) value = value << 8 | bytes[i];
    acked_[command] = true;
    ack_value_[command] = value;
    if (command != kPurgeData) return;
    // An acknowledgement nobody asked for (a server that purges on its
    // own) must not shift the count onto later purges.
    if (purges_acknowledged_ < purges_sent_) ++purges_acknowledged_;
    if (cutting_) {
        // Only line bytes stored earlier in this receive call are dropped; those after the
        // acknowledgement in the same call are still stored.
        data_count_ = 0;
        cut_ = true;
    }
}

bool ClientSession::queue(const uint8_t *bytes, size_t count, size_t limit) {
    // limit caps the outbox's total fill, so with kAnswerRoom an answer is queued only while at
    // most 253 bytes wait.
    if (outbox_count_ + count > limit) return false;
    std::memcpy(outbox_ + outbox_count_, bytes, count);
    outbox_count_ += count;
    return true;
}

// A peer that floods requests while it does not read gets no more answers
// once kAnswerRoom is taken; it asked for what we refuse anyway.
void ClientSession::queue_verb(uint8_t verb, uint8_t option) {
    const uint8_t command[] = {kIac, verb, option};
    // An answer that finds no room is dropped and is not queued again later.
    queue(command, sizeof command, kAnswerRoom);
}

void ClientSession::ask(uint8_t verb, uint8_t option) {
    // WILL asks to perform the option ourselves (us_) and DO asks the server to (him_); the asked
    // mark makes negotiation() treat the reply as the answer.
    OptionState &state = verb == kWill ? us_[option] : him_[option];
    if (state.enabled || state.asked) return;
    state.asked = true;
    queue_verb(verb, option);
}

}  // namespace tandor::telnet
