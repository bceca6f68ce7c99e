// Why a port operation failed, in words, from the platform error code that
// the library reports.
#pragma once

#include <string>

namespace tandorctl {

// The shared wording for the common causes, else the system's message.
std::string port_failure_words(int code);

// After td_uart_open failed: "cannot open port X at B baud: <why>".
std::string open_failure(const std::string &port, int baud);

// "the port X went away" once the library holds the port lost, else empty.
std::string port_gone(const std::string &port);

}  // namespace tandorctl
