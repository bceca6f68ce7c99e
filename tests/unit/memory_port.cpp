#include "memory_port.h"

#include "exchange.h"

namespace tandor {
struct PortDevice {};
}  // namespace tandor

namespace tandor::test {

namespace {
PortDevice g_device;
MemoryPort *g_port = nullptr;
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

    static bool refuse() {
        g_last_error = g_port->error_code;
        return false;
    }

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
        if (g_port->line_read_fails || g_port->set_line_fails) return refuse();
        g_port->line_written = *line;
        return true;
    }

    static bool set_timeouts(PortDevice *device, const PortTimeouts *timeouts) {
        if (!valid(device)) return false;
        if (g_port->set_timeouts_fails) return refuse();
        g_port->timeouts = *timeouts;
        return true;
    }

    static void purge(PortDevice *device) {
        if (!valid(device)) return;
        ++g_port->purges;
        g_port->queue_.clear();
    }

    static uint32_t queued(PortDevice *device, uint32_t) {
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

    static IoStatus read(PortDevice *device, uint8_t *buffer, uint32_t count, uint32_t *moved) {
        const int read_number = g_port->reads++;
        if (!valid(device)) return IoStatus::failed;
        if (g_port->lost_) {
            g_last_error = g_port->lost_error_code;
            return IoStatus::failed;
        }
        if (read_number == g_port->pending_read_number_) {
            g_port->pending_buffer_ = buffer;
            g_port->pending_count_ = count;
            return IoStatus::pending;
        }
        *moved = take(buffer, count);
        return IoStatus::done;
    }

    static IoStatus wait_read(PortDevice *device, uint32_t, uint32_t *moved) {
        if (!valid(device)) return IoStatus::failed;
        if (g_port->pending_finishes_) {
            *moved = take(g_port->pending_buffer_, g_port->pending_count_);
            return IoStatus::done;
        }
        // An aborted read may already have filled part of the buffer, here
        // with what looks like reply headers.
        for (uint32_t i = 0; i < g_port->pending_count_; ++i) g_port->pending_buffer_[i] = i % 2 ? 0xA5 : 0x55;
        return IoStatus::pending;
    }

    static IoStatus write(PortDevice *device, const uint8_t *bytes, uint32_t count, uint32_t *moved) {
        if (!valid(device)) return IoStatus::failed;
        if (g_port->lost_) {
            g_last_error = g_port->lost_error_code;
            return IoStatus::failed;
        }
        if (g_port->write_status == IoStatus::failed) {
            g_last_error = g_port->error_code;
            return IoStatus::failed;
        }
        g_port->written.insert(g_port->written.end(), bytes, bytes + count);
        *moved = g_port->write_status == IoStatus::done ? count : 0;
        return g_port->write_status;
    }

    static bool wait_write(PortDevice *device, uint32_t *moved) {
        if (!valid(device)) return false;
        *moved = g_port->pending_write_succeeds ? static_cast<uint32_t>(g_port->written.size()) : 1;
        return g_port->pending_write_succeeds;
    }

    static void close(PortDevice *device) {
        if (valid(device)) ++g_port->closes;
    }

    static uint32_t last_error() { return g_last_error; }
    static bool lost(const PortDevice *device) {
        if (device != &g_device) return false;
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
    // wait. A look without waiting sees only what has come already.
    static uint32_t wait_input(PortDevice *device, uint32_t timeout_ms) {
        if (timeout_ms == 0) return valid(device) && !g_port->lost_ ? static_cast<uint32_t>(g_port->queue_.size()) : 0;
        ++g_port->input_waits;
        g_port->waited_ms.push_back(timeout_ms);
        return queued(device, 0);
    }
};

namespace {
const PortOps kMemoryPortOps = {
    MemoryPortOps::open,          MemoryPortOps::set_line,   MemoryPortOps::set_timeouts, MemoryPortOps::purge,
    MemoryPortOps::queued,        MemoryPortOps::read,       MemoryPortOps::wait_read,    MemoryPortOps::write,
    MemoryPortOps::wait_write,    MemoryPortOps::close,      MemoryPortOps::last_error,   MemoryPortOps::lost,
    MemoryPortOps::discard_input, MemoryPortOps::wait_input,
};
}  // namespace

MemoryPort::MemoryPort(bool opened) {
    g_port = this;
    port_state() = PortState{&kMemoryPortOps, opened ? &g_device : nullptr, 0};
    reset_exchange(default_port());
}

MemoryPort::~MemoryPort() {
    port_state() = PortState{&platform_port_ops, nullptr, 0};
    g_port = nullptr;
}

void MemoryPort::deliver(std::vector<uint8_t> bytes, int at_query) {
    arrivals_.push_back({at_query, std::move(bytes)});
}

void MemoryPort::queue_now(std::vector<uint8_t> bytes) { queue_.insert(queue_.end(), bytes.begin(), bytes.end()); }

void MemoryPort::pend_read(int read_number, bool finishes) {
    pending_read_number_ = read_number;
    pending_finishes_ = finishes;
}

}  // namespace tandor::test
