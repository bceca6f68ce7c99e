// The floor of an exchange on a pty: the least a C client can do for a
// read request: write the request, wait in poll() until the whole reply came.
#pragma once

#include <cstddef>
#include <string>

namespace tandor::bench {

class FloorClient {
public:
    explicit FloorClient(const std::string &path);
    ~FloorClient();
    FloorClient(const FloorClient &) = delete;
    FloorClient &operator=(const FloorClient &) = delete;

    int dist_get() { return exchange(kDistGet, 6); }
    int lot_get() { return exchange(kLotGet, 7); }

private:
    static const unsigned char kDistGet[5];
    static const unsigned char kLotGet[5];

    // The reply's data (one byte, or two low first), or -1 when it did not come.
    int exchange(const unsigned char (&request)[5], size_t reply_length);

    int fd_;
};

}  // namespace tandor::bench
