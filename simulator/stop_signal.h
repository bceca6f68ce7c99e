// SIGINT and SIGTERM delivered through a signalfd, so that the main loop and
// every wait inside a reply notice a stop request without races.
#pragma once

#include "clock.h"

namespace sim {

class StopSignal {
public:
    StopSignal();  // blocks SIGINT/SIGTERM for the process and opens the signalfd
    ~StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    int fd() const { return fd_; }
    bool requested() const { return requested_; }
    void request() { requested_ = true; }

    // Sleeps until the monotonic deadline; false when a stop arrived first.
    bool sleep_until(Nanos deadline);

private:
    int fd_;
    bool requested_ = false;
};

}  // namespace sim
