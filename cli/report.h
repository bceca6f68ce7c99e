// What tandorctl reports: each command's values on the program's stdout
// (plain, one per line, or one JSON object per command) and its problems on
// stderr; a failure before any command; and the one line per unit of apply
// and watch.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "command_table.h"
#include "exit_code.h"
#include "outcome.h"

namespace tandorctl {

class Report {
public:
    Report(std::FILE *out, bool json) : out_(out), json_(json) {}

    void print(const Invocation &call, const Outcome &outcome) const;

    // A failure before any command ran (a port that would not open): the
    // message on stderr and, with --json, an error object on stdout.
    void print_failure(const std::string &problem, ExitCode code) const;

private:
    void print_json(const Invocation &call, const Outcome &outcome) const;

    std::FILE *out_;
    bool json_;
};

// The same for a failure before the output is set up (a usage error).
void print_failure(std::FILE *out, bool json, const std::string &problem, ExitCode code);

// The one line that reports a unit (a controller on a port) after apply:
//     /dev/ttyUSB0: OK (dist 5, lot 600, lux 1500, saved) 0.094 s
//     /dev/ttyUSB1: FAILED (dist: sent 5, read back 7) 0.031 s
//     "/dev/serial/by-id/east (wing)": OK (dist 5) 0.102 s
// apply prints it; the multi-port apply and watch relay and read it. port as
// given; it is shown quoted when it needs to be (see shown_name).
std::string unit_result_line(std::string_view port, bool ok, std::string_view detail, double seconds);

// The detail of a line that unit_result_line made for port, "" when it is not one.
std::string unit_result_detail(std::string_view line, std::string_view port);

}  // namespace tandorctl
