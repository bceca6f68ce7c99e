#include "receive_loop.h"

#include <cstring>

#include "answer_scan.h"
#include "trace.h"

namespace tandor {

namespace {

// A read of count queued bytes into the buffer, bounded by the room left.
// The bytes that the read moved.
uint32_t read_into(Port &port, ReceiveBuffer &buffer, uint32_t queued) {
    const uint32_t room = static_cast<uint32_t>(kReceiveBufferSize - buffer.held);
    const uint32_t count = queued < room ? queued : room;
    if (count == 0) return 0;

    PortState &io = port.io;
    const IoResult read = io.ops->read(io.device, buffer.bytes + buffer.held, count, monotonic_us() + kReadWaitUs);
    switch (read.end) {
        case IoEnd::done: break;
        case IoEnd::failed: note_port_failure(port); return 0;
        case IoEnd::unfinished:
            // Given up with both queues: what it may have put into the
            // buffer is not counted, and later reads write over it.
            trace(port, "uart_read_buf: wait io pending\r\n");
            return 0;
    }
    const uint32_t moved = read.moved < count ? read.moved : count;
    if (moved > 0) note_received(port.line);
    monitor_bytes(port, Direction::rx, buffer.bytes + buffer.held, moved);
    buffer.held += static_cast<int>(moved);
    return moved;
}

// One poll: the status query, which may wait for input until the deadline,
// and a read of what it reported.
uint32_t poll_once(Port &port, ReceiveBuffer &buffer, int64_t deadline_us) {
    return read_into(port, buffer, port.io.ops->queued(port.io.device, deadline_us));
}

// How the held bytes stand against the echo of the request just written.
enum class Echo { none, partial, whole };

Echo match_echo(const LineRecord &line, const ReceiveBuffer &buffer) {
    const int compared = buffer.held < line.echo_count ? buffer.held : line.echo_count;
    if (line.echo_count == 0 || std::memcmp(buffer.bytes, line.echo, static_cast<size_t>(compared)) != 0)
        return Echo::none;
    return buffer.held < line.echo_count ? Echo::partial : Echo::whole;
}

// The CR LF that an earlier text answer still owed arrives first.
void skip_text_tail(LineRecord &line, ReceiveBuffer &buffer) {
    while (line.text_tail_due && buffer.held > 0) {
        const uint8_t first = buffer.bytes[0];
        if (first != '\r' && first != '\n') {
            line.text_tail_due = false;
            return;
        }
        drop_front(buffer, 1);
        if (first == '\n') line.text_tail_due = false;
    }
}

// Whether another whole answer comes right behind the one taken, in the
// bytes held behind it or within kAloneQuietMs.
bool crowded(Port &port, ReceiveBuffer &buffer) {
    const int64_t until_us = monotonic_us() + int64_t{kAloneQuietMs} * 1000;
    for (;;) {
        FoundAnswer answer;
        int keep_from = 0;
        if (find_answer(buffer.bytes, buffer.held, &answer, &keep_from) == Scan::found) return true;
        if (buffer.held == kReceiveBufferSize) drop_front(buffer, buffer.held / 2);
        if (monotonic_us() >= until_us) return false;
        const uint32_t waiting = port.io.ops->wait_input(port.io.device, until_us);
        if (waiting == 0) return false;
        read_into(port, buffer, waiting);
    }
}

// What follows the answer taken, held or already waiting: whole answers go
// to the ledger; the rest is dropped.
void settle_behind(Port &port, ReceiveBuffer &buffer) {
    read_waiting(port, buffer);
    attribute_held(port, buffer);
}

}  // namespace

void remove_held(ReceiveBuffer &buffer, int start, int count) {
    std::memmove(buffer.bytes + start, buffer.bytes + start + count, static_cast<size_t>(buffer.held - start - count));
    buffer.held -= count;
}

uint32_t read_waiting(Port &port, ReceiveBuffer &buffer) {
    const uint32_t waiting = port.io.ops->wait_input(port.io.device, kNoWait);
    return waiting > 0 ? read_into(port, buffer, waiting) : 0;
}

void attribute_held(Port &port, ReceiveBuffer &buffer) {
    for (;;) {
        FoundAnswer answer;
        int keep_from = 0;
        switch (find_answer(buffer.bytes, buffer.held, &answer, &keep_from)) {
            case Scan::found:
                ledger_attribute(port.ledger, answer.kind, monotonic_us());
                port.line.text_tail_due = answer.kind == kTextAnswer;
                drop_front(buffer, answer.end);
                continue;
            case Scan::partial: drop_front(buffer, keep_from); return;
            case Scan::nothing: buffer.held = 0; return;
        }
    }
}

Ending poll_reply(Port &port, ReceiveBuffer &buffer, CompletionTest is_complete, void *reader, int *result) {
    std::memset(&buffer, 0, sizeof buffer);
    const bool suspect = port.ledger.suspect;
    const int64_t deadline_us = monotonic_us() + int64_t{kReplyWaitMs} * 1000;
    bool echo_possible = true;
    for (int poll = 0; poll < kPollBudget; ++poll) {
        if (poll_once(port, buffer, deadline_us) == 0) continue;
        skip_text_tail(port.line, buffer);
        if (echo_possible && buffer.held > 0) {
            const Echo echo = match_echo(port.line, buffer);
            if (echo == Echo::partial) continue;
            echo_possible = false;
            if (echo == Echo::whole) drop_front(buffer, port.line.echo_count);
        }
        if (buffer.held == 0) continue;
        if (is_complete(port, buffer, reader, result) == Progress::incomplete) continue;
        // What came behind the answer, the reader's bytes left as they are.
        ReceiveBuffer behind;
        const int used = buffer.used < buffer.held ? buffer.used : buffer.held;
        behind.held = buffer.held - used;
        std::memcpy(behind.bytes, buffer.bytes + used, static_cast<size_t>(behind.held));
        skip_text_tail(port.line, behind);
        if (suspect && crowded(port, behind)) return Ending::crowded;
        settle_behind(port, behind);
        return Ending::complete;
    }
    // A device that went away while the reader waited failed no read of its
    // own: its loss is the failure to keep.
    if (port.io.last_failure == 0 && port.io.ops->lost(port.io.device)) note_port_failure(port);
    return Ending::budget;
}

int budget_spent(Port &port) {
    trace(port, "timeout: %d\n", kPollBudget);
    return 1;
}

}  // namespace tandor
