// The simulator's side of the serial line: sends answers with the injected
// faults and, with --baud, paces both directions like a real line: a
// request counts as received when its last byte would have arrived, and
// each answer byte is handed over when its ten bits would have gone out.
#pragma once

#include "clock.h"
#include "options.h"
#include "stop_signal.h"
#include "wire_log.h"

#include <cstddef>
#include <cstdint>

namespace sim {

class Line {
public:
    Line(int fd, const Options &options, WireLog &log, StopSignal &stop);

    // Bytes read from the host at time at; returns when they end on the wire.
    Nanos received(size_t count, Nanos at);

    // Sends an answer to a request that ended at request_end; false on stop or error.
    bool answer(const uint8_t *data, size_t count, Nanos request_end, bool as_text);

    // Sends received bytes straight back (--echo).
    bool echo(const uint8_t *data, size_t count);

private:
    bool transmit(const uint8_t *data, size_t count);
    bool write_all(const uint8_t *data, size_t count);

    int fd_;
    const Options &options_;
    WireLog &log_;
    StopSignal &stop_;
    Nanos byte_time_;    // 0 without pacing
    Nanos rx_free_ = 0;  // end of the last received byte on the modelled line
    Nanos tx_free_ = 0;  // end of the last sent byte
    bool flooded_ = false;
    bool stalled_ = false;
};

}  // namespace sim
