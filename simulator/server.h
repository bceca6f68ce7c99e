// The serving loop: reads the host's bytes, hands requests to the controller
// or the text commands, answers through the line, and applies --no-answer
// and --hangup-after.
#pragma once

#include "controller.h"
#include "line.h"
#include "options.h"
#include "pty.h"
#include "request_parser.h"
#include "stop_signal.h"
#include "wire_log.h"

namespace sim {

class Server : private InputSink {
public:
    Server(const Options &options, Pty &pty, WireLog &log, StopSignal &stop);

    int run();  // until a stop, --run-time or a read error; the exit status

private:
    void on_input(const InputEvent &event) override;
    void serve(const uint8_t *answer, size_t count, bool as_text);

    // Input that stays incomplete this long is dropped.
    static constexpr Nanos kIdleGap = 50 * kMillisecond;

    const Options &options_;
    Pty &pty_;
    WireLog &log_;
    StopSignal &stop_;
    Controller controller_;
    Line line_;
    RequestParser parser_;
    Nanos request_end_ = 0;
    long requests_ = 0;
    bool hung_up_ = false;
};

}  // namespace sim
