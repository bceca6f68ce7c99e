/*
 * Turns SIGINT and SIGTERM into readable events on a signalfd and offers a deadline sleep that
 * watches that descriptor. Once the stop flag is set, every later sleep returns false at once.
 */
#include "stop_signal.h"

#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sim {

namespace {
// Below this, a timed poll() is too coarse and clock_nanosleep takes over.
constexpr Nanos kFineWait = 2 * kMillisecond;
}  // namespace

StopSignal::StopSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked signals stay pending instead of ending the process, and the signalfd reports them.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    fd_ = signalfd(-1, &set, SFD_CLOEXEC);
}

StopSignal::~StopSignal() {
    if (fd_ >= 0) close(fd_);
}

bool StopSignal::sleep_until(Nanos deadline) {
    for (;;) {
        if (requested_) return false;
        const Nanos left = deadline - now_ns();
        if (left <= 0) return true;
        if (left > kFineWait) {
            pollfd p{fd_, POLLIN, 0};
            // The poll runs until kFineWait before the deadline, and clock_nanosleep finishes the
            // wait. The signal is not read here, so the signalfd stays readable for the main loop.
            if (poll(&p, 1, static_cast<int>((left - kFineWait) / kMillisecond) + 1) > 0) requested_ = true;
            continue;
        }
        const timespec ts = to_timespec(deadline);
        // With an absolute monotonic deadline, an interrupted or early wake just loops and checks
        // again.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
}

}  // namespace sim
