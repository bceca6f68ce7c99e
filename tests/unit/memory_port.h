// An in-memory serial port for the tests: scripted arrivals, pending reads,
// failures on demand, and a record of every call and every byte written.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "port.h"

namespace tandor::test {

class MemoryPort {
public:
    // Installs itself as the port of the process, open unless told otherwise.
    explicit MemoryPort(bool opened = true);
    // Closes the port and gives it back to the platform.
    ~MemoryPort();
    MemoryPort(const MemoryPort &) = delete;
    MemoryPort &operator=(const MemoryPort &) = delete;

    // Bytes that join the receive queue at the given status query (0: the first).
    void deliver(std::vector<uint8_t> bytes, int at_query = 0);
    // Bytes already waiting in the receive queue (left from an earlier exchange).
    void queue_now(std::vector<uint8_t> bytes);
    // The read of that number (0: the first) is slow: it finishes by its
    // deadline when asked to, else it scribbles into the buffer, hangs past
    // its deadline and is given up with both queues.
    void pend_read(int read_number, bool finishes);

    // Failures on demand.
    bool open_fails = false;
    bool line_read_fails = false;  // the device's current settings cannot be read
    bool set_line_fails = false;
    bool prepare_fails = false;
    // How writes end; an unfinished one moved one byte.
    IoEnd write_end = IoEnd::done;
    uint32_t error_code = 31;
    // The device goes away at that status query (0: the first; -1: never):
    // from then on the queue reads empty, and reads and writes fail with
    // lost_error_code.
    int lost_at_query = -1;
    uint32_t lost_error_code = 5;
    // The device is gone now, before any call noticed: the state query (lost)
    // finds it, as the real backends look at the device, and from then on the
    // port is lost as above.
    bool unplugged = false;

    // What the port saw.
    std::string opened_name;
    LineSettings line_written{};
    int prepares = 0;
    int64_t write_allowance_us = 0;  // the last write's deadline, from when it started
    std::vector<uint8_t> written;
    int status_queries = 0;
    int reads = 0;
    int purges = 0;
    int input_discards = 0;
    int closes = 0;
    size_t queued_bytes() const { return queue_.size(); }

private:
    struct Arrival {
        int at_query;
        std::vector<uint8_t> bytes;
    };
    friend struct MemoryPortOps;
    std::deque<Arrival> arrivals_;
    std::deque<uint8_t> queue_;
    int pending_read_number_ = -1;
    bool pending_finishes_ = false;
    bool lost_ = false;
};

}  // namespace tandor::test
