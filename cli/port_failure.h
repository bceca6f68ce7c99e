// Why a port operation failed, in words, from the platform error code that
// the library reports.
#pragma once

#include <string>

namespace tandorctl {

// The shared wording for the common causes, else the system's message.
std::string port_failure_words(int code);

// After an open failed with the platform error code error: "cannot open
// port X at B baud: <why>".
std::string open_failure(const std::string &port, int baud, int error);

// "the port X went away" when the library's state of the port is
// TD_PORT_LOST, else empty.
std::string port_gone(const std::string &port, int state);

}  // namespace tandorctl
