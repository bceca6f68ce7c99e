/*
 * A minimal client for a pty: it opens the device raw and non-blocking, writes one of two fixed
 * five-byte read requests, and polls until the reply's full length has arrived, giving up after
 * one second without new bytes. It then decodes the reply's data, and the benches time it as the
 * floor a library exchange is measured against.
 */
#include "floor_exchange.h"

#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace tandor::bench {

namespace {
constexpr int kGiveUpMs = 1000;
}  // namespace

const unsigned char FloorClient::kDistGet[5] = {0x55, 0x5A, 0x02, 0x03, 0xB4};
const unsigned char FloorClient::kLotGet[5] = {0x55, 0x5A, 0x02, 0x05, 0xB6};

// O_NONBLOCK keeps read from ever blocking, so poll alone does the waiting and the one-second
// limit holds.
FloorClient::FloorClient(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    termios tio{};
    if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) throw std::runtime_error("cannot open " + path);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
}

FloorClient::~FloorClient() { close(fd_); }

int FloorClient::exchange(const unsigned char (&request)[5], size_t reply_length) {
    if (write(fd_, request, sizeof request) != sizeof request) return -1;
    uint8_t reply[8];
    size_t held = 0;
    while (held < reply_length) {
        pollfd p{fd_, POLLIN, 0};
        // A one-second gap after any chunk, or a poll error, gives -1, so a reply that trickles in
        // can take longer than one second in total.
        if (poll(&p, 1, kGiveUpMs) <= 0) return -1;
        const ssize_t n = read(fd_, reply + held, reply_length - held);
        if (n > 0) held += static_cast<size_t>(n);
    }
    // Seven-byte replies carry data low byte first in bytes 4 and 5 (0x2C, 0x01 gives 300); other
    // replies give byte 4 alone. The reply buffer has 8 bytes, so reply_length must not exceed 8.
    return reply_length == 7 ? reply[4] | reply[5] << 8 : reply[4];
}

}  // namespace tandor::bench
