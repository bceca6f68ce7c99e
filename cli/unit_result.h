// The one line that reports a unit (a controller on a port) after apply:
//     /dev/ttyUSB0: OK (dist 5, lot 600, lux 1500, saved) 0.094 s
//     /dev/ttyUSB1: FAILED (dist: sent 5, read back 7) 0.031 s
//     "/dev/serial/by-id/east (wing)": OK (dist 5) 0.102 s
// apply prints it; the multi-port apply and watch relay and read it.
#pragma once

#include <string>
#include <string_view>

namespace tandorctl {

// port as given; it is shown quoted when it needs to be (see shown_name).
std::string unit_result_line(std::string_view port, bool ok, std::string_view detail, double seconds);

// The detail of a line that unit_result_line made for port, "" when it is not one.
std::string unit_result_detail(std::string_view line, std::string_view port);

}  // namespace tandorctl
