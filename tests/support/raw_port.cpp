/*
 * The hex and text helpers turn test strings into byte vectors and back. RawPort opens a pty path
 * non-blocking in raw mode, so a test can write bytes, read them with a quiet timeout, or watch
 * for a hang-up.
 */
#include "raw_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace tandor::test {

Bytes from_hex(const std::string &hex) {
    Bytes bytes;
    unsigned value = 0;
    int digits = 0;
    for (char c : hex) {
        if (c == ' ') continue;
        // Either letter case works, since OR with 0x20 lowers 'A'-'F' to 'a'-'f'. Each two digits
        // make one byte, and a lone trailing digit is dropped.
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++digits == 2) {
            bytes.push_back(static_cast<uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

std::string to_hex(const Bytes &bytes) {
    std::string text;
    char hex[4];
    for (uint8_t b : bytes) {
        // The space goes before each byte but the first, so {0x55, 0x5A} becomes "55 5A".
        snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", b);
        text += hex;
    }
    return text;
}

Bytes from_text(const std::string &text) { return Bytes(text.begin(), text.end()); }

RawPort::RawPort(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios tio{};
    if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) throw std::runtime_error(path + ": " + strerror(errno));
    cfmakeraw(&tio);
    // In raw mode there is no echo, line editing or byte translation, so bytes pass unchanged.
    tcsetattr(fd_, TCSANOW, &tio);
}

RawPort::~RawPort() { close(fd_); }

void RawPort::write(const Bytes &bytes) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error(std::string("write: ") + strerror(errno));
}

Bytes RawPort::read(size_t count, int quiet_ms) {
    Bytes bytes;
    while (bytes.size() < count) {
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout or error ends the read early with whatever has come. On a hang-up, read
        // returns 0 or fails, which ends it too.
        if (poll(&p, 1, quiet_ms) <= 0) break;
        uint8_t chunk[256];
        // It never asks for more than is still missing, so no bytes past count are consumed.
        const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

bool RawPort::hung_up(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    // The result is true only if an event arrives within timeout_ms and includes POLLHUP; pending
    // data alone gives false.
    return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLHUP) != 0;
}

}  // namespace tandor::test
