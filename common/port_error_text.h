// Words for why a serial port could not be opened or used, from the platform
// error code that td_uart_state reports. The words are the library's
// (td_port_error_words), so tandorctl, Sedrake and the Python package say
// it alike; codes it has no words for get the system's own message.
#pragma once

#include <cstring>
#include <string>

#include "tandor.h"

namespace tandor_tools {

// td_port_error_words of the library at hand: linked (tandorctl) or loaded
// by name (Sedrake, where an older library may lack it: nullptr).
using PortErrorWords = decltype(&::td_port_error_words);

// The library's words for code, or "" when it has none.
inline std::string port_error_text(PortErrorWords words, int code) {
    char text[TD_PORT_ERROR_WORDS_CAPACITY];
    return words != nullptr && words(code, text, int{sizeof text}) > 0 ? std::string(text) : std::string();
}

// The words for code: the library's, else the system's message.
inline std::string port_failure_words(PortErrorWords words, int code) {
    std::string text = port_error_text(words, code);
    if (!text.empty()) return text;
    if (code == 0) return "no reason given by the system";
    return std::strerror(code);
}

}  // namespace tandor_tools
