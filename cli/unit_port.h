// The port of one unit for apply and dump: a port handle of the library's
// own, so that each thread of tandorctl drives its unit beside the others,
// with its traces in its own sink.
#pragma once

#include <memory>
#include <string>

#include "exit_code.h"
#include "profile.h"
#include "tandor.h"
#include "trace_capture.h"
#include "unit_settings.h"

namespace tandorctl {

class UnitPort {
public:
    // verbose: the port's trace lines and bytes on stderr, else nowhere.
    explicit UnitPort(bool verbose);

    // false, with the reason in problem, when the port did not open.
    bool open(const std::string &name, int baud, std::string &problem);
    void close();

    // "the port X went away" when the device left during the unit, else "".
    std::string gone(const std::string &name);

    // The settings calls on this port.
    UnitCalls calls();

private:
    struct Destroy {
        void operator()(TdPort *port) const { td_port_destroy(port); }
    };
    // Made first, ended last: the traces are taken off it before it goes.
    std::unique_ptr<TdPort, Destroy> handle_;
    TraceCapture traces_;
};

// What became of a profile applied to the unit on a port, open to close.
struct UnitApplied {
    ApplyResult result;
    ExitCode code = ExitCode::port_failed;
    double seconds = 0;
};

// Opens the port, applies the profile with read-back, closes it again.
UnitApplied apply_to_unit(const std::string &port, int baud, bool verbose, const Profile &profile);

}  // namespace tandorctl
