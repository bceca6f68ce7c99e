// controller-sim: plays the radar lamp controller on a pseudo-terminal for
// tests and benchmarks. See options.cpp for the usage and README.md for the
// behaviour on the wire.
#include "options.h"
#include "pty.h"
#include "server.h"
#include "stop_signal.h"
#include "wire_log.h"

#include <cstdio>
#include <sys/prctl.h>

int main(int argc, char **argv) {
    sim::Options options;
    std::string error;
    if (!sim::parse_options(argc, argv, options, error)) {
        fprintf(stderr, "controller-sim: %s\n%s", error.c_str(), sim::kUsage);
        return 2;
    }
    if (options.help) {
        fputs(sim::kUsage, stdout);
        return 0;
    }
    // Wake-ups within microseconds, not the default 50 us slack: --baud
    // paces bytes 87 us apart at 115200.
    prctl(PR_SET_TIMERSLACK, 1UL);

    sim::StopSignal stop;
    sim::WireLog log;
    if (!log.open(options.log.empty() ? nullptr : options.log.c_str(), options.log_limit)) {
        fprintf(stderr, "controller-sim: cannot open log %s\n", options.log.c_str());
        return 1;
    }
    sim::Pty pty;
    if (!pty.open(options.link, error)) {
        fprintf(stderr, "controller-sim: %s\n", error.c_str());
        return 1;
    }
    printf("%s\n", pty.client_path().c_str());
    fflush(stdout);
    log.note("START", "%s", pty.client_path().c_str());
    sim::Server server(options, pty, log, stop);
    const int status = server.run();
    log.note("STOP", "status %d", status);
    return status;
}
