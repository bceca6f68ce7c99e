#include "line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int kBitsPerByte = 10;  // start, eight data bits, stop
// Paced bytes sleep until this long before their deadline and spin the rest:
// a timed wake-up here comes 25 to 60 us late.
constexpr Nanos kSpinTime = 80000;

// Flood bytes: no 0x55, no CR/LF, no letters, so they can never look like a reply.
uint8_t flood_byte(int i) { return static_cast<uint8_t>(0x80 + i % 0x7F); }

}  // namespace

Line::Line(int fd, const Options &options, WireLog &log, StopSignal &stop)
    : fd_(fd),
      options_(options),
      log_(log),
      stop_(stop),
      byte_time_(options.baud > 0 ? kBitsPerByte * kSecond / options.baud : 0) {}

Nanos Line::received(size_t count, Nanos at) {
    rx_free_ = std::max(rx_free_, at) + static_cast<Nanos>(count) * byte_time_;
    return rx_free_;
}

bool Line::answer(const uint8_t *data, size_t count, Nanos request_end, bool as_text) {
    tx_free_ = std::max(tx_free_, request_end) + options_.delay_ms * kMillisecond;
    if (options_.stall_ms > 0 && !stalled_) {
        // Requests that come meanwhile wait unread and are answered together.
        stalled_ = true;
        tx_free_ += options_.stall_ms * kMillisecond;
        log_.note("STALL", "%d ms", options_.stall_ms);
    }
    if (!stop_.sleep_until(tx_free_)) return false;
    if (options_.flood > 0 && !flooded_) {
        flooded_ = true;
        log_.note("FLOOD", "%d bytes", options_.flood);
        uint8_t chunk[256];
        for (int sent = 0; sent < options_.flood;) {
            const int n = std::min<int>(options_.flood - sent, sizeof chunk);
            for (int i = 0; i < n; ++i) chunk[i] = flood_byte(sent + i);
            if (!transmit(chunk, n)) return false;
            sent += n;
        }
    }
    if (!options_.stray.empty()) {
        log_.bytes("STRAY", options_.stray.data(), options_.stray.size());
        if (!transmit(options_.stray.data(), options_.stray.size())) return false;
    }
    log_.bytes("TX", data, count, as_text);
    const size_t pieces = std::min<size_t>(options_.pieces, count);
    size_t at = 0;
    for (size_t k = 0; k < pieces; ++k) {
        // The first count % pieces pieces take one byte more.
        const size_t size = count / pieces + (k < count % pieces ? 1 : 0);
        if (pieces > 1) {
            if (k > 0) {
                tx_free_ = std::max(tx_free_, now_ns()) + options_.gap_ms * kMillisecond;
                if (!stop_.sleep_until(tx_free_)) return false;
            }
            char which[48];
            snprintf(which, sizeof which, "piece %zu/%zu", k + 1, pieces);
            log_.bytes("PIECE", data + at, size, false, which);
        }
        if (!transmit(data + at, size)) return false;
        at += size;
    }
    return true;
}

bool Line::echo(const uint8_t *data, size_t count) {
    log_.bytes("ECHO", data, count);
    return transmit(data, count);
}

bool Line::transmit(const uint8_t *data, size_t count) {
    if (byte_time_ == 0) {
        if (!stop_.sleep_until(tx_free_) || !write_all(data, count)) return false;
        tx_free_ = now_ns();
        return true;
    }
    // Absolute deadlines: a late wake-up never shifts the bytes after it.
    tx_free_ = std::max(tx_free_, now_ns());
    for (size_t i = 0; i < count; ++i) {
        tx_free_ += byte_time_;
        if (!stop_.sleep_until(tx_free_ - kSpinTime)) return false;
        while (now_ns() < tx_free_) {
        }
        if (!write_all(data + i, 1)) return false;
    }
    return true;
}

bool Line::write_all(const uint8_t *data, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd_, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The host is not reading: wait for room, or for a stop.
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {stop_.fd(), POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[1].revents != 0) {
            stop_.request();
            return false;
        }
    }
    return true;
}

}  // namespace sim
