/*
 * Implements an in-memory serial port for unit tests through a PortOps table of static functions
 * that act on the one MemoryPort named by g_port. Constructing a MemoryPort installs that table in
 * port_state and resets the exchange state, and destroying it puts back platform_port_ops with no
 * device. Tests schedule bytes with deliver, each tagged with the status query at which it
 * arrives. Each call to queued, and each timed wait_input, counts one status query and moves due
 * arrivals into the queue that read takes from. Flags make open, line setup, prepare or write
 * fail, or make the port lost.
 */
#include "memory_port.h"

#include "exchange.h"
#include "monotonic_clock.h"

namespace tandor {
// Empty: a device is recognised only by being the address of g_device.
struct PortDevice {};
}  // namespace tandor

namespace tandor::test {

namespace {
// The one device that open returns and valid accepts.
PortDevice g_device;
// The most recently constructed MemoryPort; the ops act only on it.
MemoryPort *g_port = nullptr;
// Recorded by valid for any device other than g_device.
constexpr uint32_t kInvalidHandle = 6;
uint32_t g_last_error = 0;
}  // namespace

// Static members so the table below can reach MemoryPort's private state.
struct MemoryPortOps {
    static bool valid(PortDevice *device) {
        if (device == &g_device) return true;
        g_last_error = kInvalidHandle;
        return false;
    }

    // Shared failure path: reports the port's configured error_code through last_error.
    static bool refuse() {
        g_last_error = g_port->error_code;
        return false;
    }

    // The name is recorded even when open is made to fail.
    static PortDevice *open(const char *name) {
        g_port->opened_name = name;
        if (g_port->open_fails) {
            g_last_error = g_port->error_code;
            return nullptr;
        }
        return &g_device;
    }

    static bool set_line(PortDevice *device, const LineSettings *line) {
        if (!valid(device)) return false;
        // Either flag refuses the settings, and nothing is recorded in line_written.
        if (g_port->line_read_fails || g_port->set_line_fails) return refuse();
        g_port->line_written = *line;
        return true;
    }

    static bool prepare(PortDevice *device) {
        if (!valid(device)) return false;
        if (g_port->prepare_fails) return refuse();
        ++g_port->prepares;
        return true;
    }

    static void purge(PortDevice *device) {
        if (!valid(device)) return;
        ++g_port->purges;
        g_port->queue_.clear();
    }

    // The query number is taken before the device check, so every call advances status_queries.
    // Once it reaches lost_at_query the port stays lost and reports nothing queued. Arrivals leave
    // in delivery order, so one scheduled for a later query holds back any delivered after it.
    static uint32_t queued(PortDevice *device, int64_t) {
        const int query = g_port->status_queries++;
        if (!valid(device)) return 0;
        if (g_port->lost_at_query >= 0 && query >= g_port->lost_at_query && !g_port->lost_) {
            g_port->lost_ = true;
            g_last_error = g_port->lost_error_code;
        }
        if (g_port->lost_) return 0;
        auto &arrivals = g_port->arrivals_;
        while (!arrivals.empty() && arrivals.front().at_query <= query) {
            g_port->queue_.insert(g_port->queue_.end(), arrivals.front().bytes.begin(), arrivals.front().bytes.end());
            arrivals.pop_front();
        }
        return static_cast<uint32_t>(g_port->queue_.size());
    }

    static uint32_t take(uint8_t *buffer, uint32_t count) {
        auto &queue = g_port->queue_;
        uint32_t moved = 0;
        for (; moved < count && !queue.empty(); ++moved) {
            buffer[moved] = queue.front();
            queue.pop_front();
        }
        return moved;
    }

    // Reads are numbered from 0. Only the read numbered pending_read_number_ hangs, and only while
    // pending_finishes_ is false; every other read returns at once with whatever is queued,
    // possibly nothing.
    static IoResult read(PortDevice *device, uint8_t *buffer, uint32_t count, int64_t) {
        const int read_number = g_port->reads++;
        if (!valid(device)) return {0, IoEnd::failed};
        if (g_port->lost_) {
            g_last_error = g_port->lost_error_code;
            return {0, IoEnd::failed};
        }
        if (read_number != g_port->pending_read_number_ || g_port->pending_finishes_) {
            return {take(buffer, count), IoEnd::done};
        }
        // A read that hangs may already have filled part of the buffer, here
        // with what looks like reply headers, before it is given up.
        for (uint32_t i = 0; i < count; ++i) buffer[i] = i % 2 ? 0xA5 : 0x55;
        // The hung read also empties the queue and counts as a purge.
        purge(device);
        return {0, IoEnd::unfinished};
    }

    static IoResult write(PortDevice *device, const uint8_t *bytes, uint32_t count, int64_t deadline_us) {
        if (!valid(device)) return {0, IoEnd::failed};
        if (g_port->lost_) {
            g_last_error = g_port->lost_error_code;
            return {0, IoEnd::failed};
        }
        // Records how much time the caller allowed for the write, measured from now.
        g_port->write_allowance_us = deadline_us - monotonic_us();
        if (g_port->write_end == IoEnd::failed) {
            g_last_error = g_port->error_code;
            return {0, IoEnd::failed};
        }
        // Bytes are recorded in full even when write_end reports an unfinished write, which then
        // claims only 1 byte.
        g_port->written.insert(g_port->written.end(), bytes, bytes + count);
        return {g_port->write_end == IoEnd::done ? count : 1, g_port->write_end};
    }

    static void close(PortDevice *device) {
        if (valid(device)) ++g_port->closes;
    }

    static uint32_t last_error() { return g_last_error; }
    static bool lost(const PortDevice *device) {
        if (device != &g_device) return false;
        // Unplugging latches lost_, which then fails reads and writes and makes queued report 0.
        if (g_port->unplugged) g_port->lost_ = true;
        return g_port->lost_;
    }

    static void discard_input(PortDevice *device) {
        if (!valid(device)) return;
        ++g_port->input_discards;
        g_port->queue_.clear();
    }

    // A wait counts as a status query: the arrivals due by then have come,
    // and an empty queue means that the line stayed quiet for the whole
    // wait. A look sees only what has come already.
    static uint32_t wait_input(PortDevice *device, int64_t deadline_us) {
        // A look with kNoWait counts no query and moves no arrivals.
        if (deadline_us == kNoWait) {
            return valid(device) && !g_port->lost_ ? static_cast<uint32_t>(g_port->queue_.size()) : 0;
        }
        return queued(device, deadline_us);
    }
};

namespace {
// Positional initialisation: the order must match the fields of PortOps.
const PortOps kMemoryPortOps = {
    MemoryPortOps::open,          MemoryPortOps::set_line, MemoryPortOps::prepare,    MemoryPortOps::queued,
    MemoryPortOps::read,          MemoryPortOps::write,    MemoryPortOps::wait_input, MemoryPortOps::purge,
    MemoryPortOps::discard_input, MemoryPortOps::close,    MemoryPortOps::last_error, MemoryPortOps::lost,
};
}  // namespace

// The exchange state is reset after the swap so each test starts fresh; with opened false the
// state holds no device.
MemoryPort::MemoryPort(bool opened) {
    g_port = this;
    port_state() = PortState{&kMemoryPortOps, opened ? &g_device : nullptr, 0};
    reset_exchange(default_port());
}

MemoryPort::~MemoryPort() {
    port_state() = PortState{&platform_port_ops, nullptr, 0};
    g_port = nullptr;
}

// at_query is the status query, counted from 0, from which the bytes are readable.
void MemoryPort::deliver(std::vector<uint8_t> bytes, int at_query) {
    arrivals_.push_back({at_query, std::move(bytes)});
}

// The bytes are readable by the very next read or look, with no status query needed.
void MemoryPort::queue_now(std::vector<uint8_t> bytes) { queue_.insert(queue_.end(), bytes.begin(), bytes.end()); }

// Selects which read number hangs; finishes set to true lets that read complete normally.
void MemoryPort::pend_read(int read_number, bool finishes) {
    pending_read_number_ = read_number;
    pending_finishes_ = finishes;
}

}  // namespace tandor::test
