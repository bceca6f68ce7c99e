#include "receive_loop.h"

#include <cstring>

#include "line_record.h"
#include "port.h"
#include "trace.h"

namespace tandor {

namespace {

// One read of up to count bytes, a read that went pending awaited for
// kPendingReadWaitMs: its status, and the bytes it moved (at most count).
IoStatus read_waited(PortState &port, uint8_t *bytes, uint32_t count, uint32_t *moved) {
    *moved = 0;
    IoStatus status = port.ops->read(port.device, bytes, count, moved);
    if (status == IoStatus::pending) status = port.ops->wait_read(port.device, kPendingReadWaitMs, moved);
    if (*moved > count) *moved = count;
    if (*moved > 0) note_received();
    return status;
}

// One poll: the status query, which may wait for input until the reader's
// deadline, and a read of what it reported, bounded by the room left. The
// bytes that the read moved.
uint32_t poll_once(PortState &port, ReceiveBuffer &buffer, int64_t deadline_us) {
    const int64_t left_us = deadline_us - monotonic_us();
    const uint32_t queued = port.ops->queued(port.device, left_us > 0 ? static_cast<uint32_t>(left_us) : 0);
    const uint32_t room = static_cast<uint32_t>(kReceiveBufferSize - buffer.held);
    const uint32_t count = queued < room ? queued : room;
    if (count == 0) return 0;

    uint32_t moved = 0;
    switch (read_waited(port, buffer.bytes + buffer.held, count, &moved)) {
        case IoStatus::done: break;
        case IoStatus::failed: note_port_failure(); return 0;
        case IoStatus::pending:
            // A read that finishes within the wait counts like any other;
            // only one still running is given up, with both queues.
            port.ops->purge(port.device);
            trace("uart_read_buf: wait io pending\r\n");
            return 0;
    }
    monitor_bytes(Direction::rx, buffer.bytes + buffer.held, moved);
    return moved;
}

// How the held bytes stand against the echo of the request just written.
enum class Echo { none, partial, whole };

Echo match_echo(const ReceiveBuffer &buffer) {
    const LineRecord &line = line_record();
    const int compared = buffer.held < line.echo_count ? buffer.held : line.echo_count;
    if (line.echo_count == 0 || std::memcmp(buffer.bytes, line.echo, static_cast<size_t>(compared)) != 0)
        return Echo::none;
    return buffer.held < line.echo_count ? Echo::partial : Echo::whole;
}

bool only_line_ends(const uint8_t *bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') return false;
    }
    return true;
}

// An answer on a line where late answers may still arrive stands only when
// nothing follows it, neither in the read that completed it nor for a while.
Ending confirmed(PortState &port, const ReceiveBuffer &buffer, uint32_t confirm_quiet_ms) {
    if (confirm_quiet_ms == 0) return Ending::complete;
    const int used = buffer.used < buffer.held ? buffer.used : buffer.held;
    const bool more_held = !only_line_ends(buffer.bytes + used, buffer.held - used);
    if (!more_held && port.ops->wait_input(port.device, confirm_quiet_ms) == 0) return Ending::complete;
    drain_until_quiet(confirm_quiet_ms, monotonic_us(), confirm_quiet_ms * 10);
    return Ending::crowded;
}

}  // namespace

void drop_front(ReceiveBuffer &buffer, int count) {
    std::memmove(buffer.bytes, buffer.bytes + count, static_cast<size_t>(buffer.held - count));
    buffer.held -= count;
}

Ending poll_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader, int *result,
                  uint32_t confirm_quiet_ms) {
    std::memset(&buffer, 0, sizeof buffer);
    PortState &port = port_state();
    const int64_t deadline_us = monotonic_us() + int64_t{kReplyWaitMs} * 1000;
    bool echo_possible = true;
    Progress progress = Progress::incomplete;
    int judged = 0;
    for (int poll = 0; poll < kPollBudget; ++poll) {
        if (progress == Progress::complete_if_quiet && port.ops->wait_input(port.device, kJudgeQuietMs) == 0) {
            *result = judged;
            return Ending::complete;
        }
        const uint32_t moved = poll_once(port, buffer, deadline_us);
        if (moved == 0) continue;
        buffer.held += static_cast<int>(moved);
        if (echo_possible) {
            const Echo echo = match_echo(buffer);
            if (echo == Echo::partial) continue;
            echo_possible = false;
            if (echo == Echo::whole) drop_front(buffer, line_record().echo_count);
            if (buffer.held == 0) continue;
        }
        int test_result = 0;
        progress = is_complete(buffer, reader, &test_result);
        if (progress == Progress::complete) {
            *result = test_result;
            return confirmed(port, buffer, confirm_quiet_ms);
        }
        if (progress == Progress::complete_if_quiet) judged = test_result;
    }
    if (progress == Progress::complete_if_quiet) {
        *result = judged;
        return Ending::complete;
    }
    // A device that went away while the reader waited failed no read of its
    // own: its loss is the failure to keep.
    if (port.last_failure == 0 && port.ops->lost(port.device)) note_port_failure();
    return Ending::budget;
}

int budget_spent() {
    trace("timeout: %d\n", kPollBudget);
    return 1;
}

void drain_input(uint32_t count) {
    PortState &port = port_state();
    uint8_t bytes[kReceiveBufferSize];
    while (count > 0) {
        const uint32_t ask = count < sizeof bytes ? count : static_cast<uint32_t>(sizeof bytes);
        uint32_t moved = 0;
        const IoStatus status = read_waited(port, bytes, ask, &moved);
        if (status == IoStatus::pending) {
            port.ops->purge(port.device);
            return;
        }
        if (status != IoStatus::done || moved == 0) {
            port.ops->discard_input(port.device);
            return;
        }
        monitor_bytes(Direction::rx, bytes, moved);
        count -= moved;
    }
}

bool drain_until_quiet(uint32_t quiet_ms, int64_t quiet_since_us, uint32_t limit_ms) {
    PortState &port = port_state();
    const int64_t quiet_us = int64_t{quiet_ms} * 1000;
    const int64_t give_up_us = monotonic_us() + int64_t{limit_ms} * 1000;
    int64_t quiet_until_us = quiet_since_us + quiet_us;
    bool dropped = false;
    for (;;) {
        const int64_t now_us = monotonic_us();
        const int64_t end_us = quiet_until_us < give_up_us ? quiet_until_us : give_up_us;
        const uint32_t wait_ms = end_us > now_us ? static_cast<uint32_t>((end_us - now_us + 999) / 1000) : 0;
        const uint32_t queued = port.ops->wait_input(port.device, wait_ms);
        if (queued == 0) return dropped;
        drain_input(queued);
        dropped = true;
        if (monotonic_us() >= give_up_us) {
            port.ops->discard_input(port.device);
            return dropped;
        }
        quiet_until_us = monotonic_us() + quiet_us;
    }
}

int receive_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader) {
    int result = 0;
    return poll_reply(buffer, is_complete, reader, &result) == Ending::budget ? budget_spent() : result;
}

}  // namespace tandor
