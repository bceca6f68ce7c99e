#include "port_failure.h"

#include <cstring>

#include "port_error_text.h"

namespace tandorctl {

std::string port_failure_words(int code) {
    if (const char *text = tandor_tools::port_error_text(code)) return text;
    if (code == 0) return "no reason given by the system";
    return std::strerror(code);
}

}  // namespace tandorctl
