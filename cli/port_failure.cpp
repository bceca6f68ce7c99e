#include "port_failure.h"

#include <cstring>

#include "escape.h"
#include "port_error_text.h"
#include "tandor.h"

namespace tandorctl {

std::string port_failure_words(int code) { return tandor_tools::port_failure_words(code); }

std::string open_failure(const std::string &port, int baud) {
    int error = 0;
    td_uart_state(&error);
    return "cannot open port " + shown_name(port) + " at " + std::to_string(baud) +
           " baud: " + port_failure_words(error);
}

std::string port_gone(const std::string &port) {
    return td_uart_state(nullptr) == TD_PORT_LOST ? "the port " + shown_name(port) + " went away" : std::string();
}

}  // namespace tandorctl
