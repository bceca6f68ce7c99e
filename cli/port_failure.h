// Why a port operation failed, in words, from the platform error code that
// the library reports.
#pragma once

#include <string>

namespace tandorctl {

// The shared wording for the common causes, else the system's message.
std::string port_failure_words(int code);

}  // namespace tandorctl
