#include "reply_script.h"

#include <algorithm>
#include <deque>

#include "port.h"

namespace tandor::fuzz {

namespace {

constexpr int kPollBudget = 16002;

}  // namespace

void read_pieces(const uint8_t *data, size_t size, ReplyScript &script) {
    int at = 0;
    size_t i = 0;
    while (i < size) {
        const uint8_t header = data[i++];
        const size_t length = (header & 0x0Fu) + 1u;
        at += header >> 4;
        if (at > kLastArrival) at = kLastArrival;
        const size_t take = length < size - i ? length : size - i;
        if (take == 0) break;
        script.pieces.push_back({at, std::vector<uint8_t>(data + i, data + i + take)});
        i += take;
    }
}

std::vector<uint8_t> reply_bytes(const ReplyScript &script) {
    std::vector<uint8_t> bytes;
    for (const Piece &piece : script.pieces) bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    return bytes;
}

// The in-memory port's table with two operations wrapped: a write restarts
// the count of status queries, and each query first hands over the pieces
// that are due.
struct ReplyPort::Impl {
    const ReplyScript &script;
    test::MemoryPort memory;
    PortOps ops;
    const PortOps *inner;
    size_t next_piece = 0;
    int queries_since_write = 0;
    int last_delivery = -1;  // the query at which the last piece was handed over

    static Impl *self;

    explicit Impl(const ReplyScript &s) : script(s) {
        inner = port_state().ops;
        ops = *inner;
        ops.queued = queued;
        ops.write = write;
        port_state().ops = &ops;
        if (!script.stale.empty()) {
            memory.deliver(script.stale, 0);
            inner->queued(port_state().device, kNoWait);  // now in the receive queue
        }
        if (script.pending_read >= 0) memory.pend_read(script.pending_read, false);
    }

    static uint32_t queued(PortDevice *device, int64_t deadline_us) {
        const int query = self->queries_since_write++;
        const auto &pieces = self->script.pieces;
        while (self->next_piece < pieces.size() && pieces[self->next_piece].at_poll <= query) {
            self->memory.deliver(pieces[self->next_piece++].bytes, 0);
            self->last_delivery = query;
        }
        // Most runs end by the poll budget: once all is delivered and read,
        // the rest of the polls are answered here, as the port would.
        if (self->next_piece == pieces.size() && self->memory.queued_bytes() == 0 && query > self->last_delivery)
            return 0;
        return self->inner->queued(device, deadline_us);
    }

    static IoResult write(PortDevice *device, const uint8_t *bytes, uint32_t count, int64_t deadline_us) {
        self->queries_since_write = 0;
        return self->inner->write(device, bytes, count, deadline_us);
    }
};

ReplyPort::Impl *ReplyPort::Impl::self = nullptr;

ReplyPort::ReplyPort(const ReplyScript &script) : impl_(std::make_unique<Impl>(script)) { Impl::self = impl_.get(); }

ReplyPort::~ReplyPort() {
    port_state().ops = impl_->inner;  // the memory port restores the platform's table
    Impl::self = nullptr;
}

const std::vector<uint8_t> &ReplyPort::written() const { return impl_->memory.written; }

bool receive_model(const ReplyScript &script, const ModelTest &test, const std::vector<uint8_t> &echo) {
    bool echo_possible = !echo.empty();
    // What waited before the request is read and dropped before it goes out:
    // it is never the answer.
    std::deque<uint8_t> queue;
    std::vector<uint8_t> held;
    size_t next = 0;
    int reads = 0;
    for (int poll = 0; poll < kPollBudget; ++poll) {
        while (next < script.pieces.size() && script.pieces[next].at_poll <= poll) {
            const auto &bytes = script.pieces[next++].bytes;
            queue.insert(queue.end(), bytes.begin(), bytes.end());
        }
        const size_t room = kModelBufferSize - held.size();
        const size_t count = queue.size() < room ? queue.size() : room;
        if (count == 0) {
            // Nothing will change any more: no byte to come, or no room for it.
            if (next == script.pieces.size() || (room == 0 && !queue.empty())) return false;
            poll = script.pieces[next].at_poll - 1;
            continue;
        }
        if (reads++ == script.pending_read) {
            // A read given up: its bytes are lost with everything queued.
            queue.clear();
            continue;
        }
        held.insert(held.end(), queue.begin(), queue.begin() + static_cast<long>(count));
        queue.erase(queue.begin(), queue.begin() + static_cast<long>(count));
        if (echo_possible) {
            const size_t compared = held.size() < echo.size() ? held.size() : echo.size();
            if (!std::equal(held.begin(), held.begin() + static_cast<long>(compared), echo.begin())) {
                echo_possible = false;
            } else if (held.size() < echo.size()) {
                continue;
            } else {
                held.erase(held.begin(), held.begin() + static_cast<long>(echo.size()));
                echo_possible = false;
                if (held.empty()) continue;
            }
        }
        if (test(held)) return true;
    }
    return false;
}

}  // namespace tandor::fuzz
