// A test's direct line to the simulator: raw bytes on the pty, no library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandor::test {

using Bytes = std::vector<uint8_t>;

// "55 5A 02 03 B4" or "555A0203B4" to bytes, and bytes to "55 5A 02 03 B4"
// (the wire log's spelling).
Bytes from_hex(const std::string &hex);
std::string to_hex(const Bytes &bytes);
Bytes from_text(const std::string &text);

class RawPort {
public:
    explicit RawPort(const std::string &path);  // raw mode; throws on failure
    ~RawPort();
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    void write(const Bytes &bytes);
    // Reads until count bytes came, the line went quiet for quiet_ms, or it hung up.
    Bytes read(size_t count, int quiet_ms = 1000);
    // True when the far side has closed the pty.
    bool hung_up(int timeout_ms);

private:
    int fd_;
};

}  // namespace tandor::test
