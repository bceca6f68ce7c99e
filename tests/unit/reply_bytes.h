// Answers as the controller sends them, for the tests' in-memory port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandor::test {

using Bytes = std::vector<uint8_t>;

// A reply frame 55 A5 LEN CMD DATA with its checksum, plus `fault` on it.
inline Bytes reply(uint8_t cmd, Bytes data, int fault = 0) {
    Bytes frame = {0x55, 0xA5, static_cast<uint8_t>(data.size() + 2), cmd};
    for (uint8_t byte : data) frame.push_back(byte);  // (an insert trips g++ 12's bounds warning)
    unsigned sum = 0;
    for (uint8_t byte : frame) sum += byte;
    frame.push_back(static_cast<uint8_t>(sum + fault));
    return frame;
}

inline Bytes join(std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

}  // namespace tandor::test
