#include "receive_loop.h"

#include <cstring>

#include "port.h"
#include "serial_port.h"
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
    return status;
}

// One poll: the status query and a read of what it reported, bounded by the
// room left. The bytes that the read moved.
uint32_t uart_read_buf(PortState &port, ReceiveBuffer &buffer, int poll_number) {
    const uint32_t queued = port.ops->queued(port.device, poll_number);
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

}  // namespace

bool poll_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader, int *result) {
    std::memset(&buffer, 0, sizeof buffer);
    PortState &port = port_state();
    for (int poll = 0; poll < kPollBudget; ++poll) {
        const uint32_t moved = uart_read_buf(port, buffer, poll);
        if (moved == 0) continue;
        buffer.held += static_cast<int>(moved);
        if (is_complete(buffer, reader, result)) return true;
    }
    // A device that went away while the reader waited failed no read of its
    // own: its loss is the failure to keep.
    if (port.last_failure == 0 && port.ops->lost(port.device)) note_port_failure();
    return false;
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

int receive_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader) {
    int result = 0;
    return poll_reply(buffer, is_complete, reader, &result) ? result : budget_spent();
}

}  // namespace tandor
