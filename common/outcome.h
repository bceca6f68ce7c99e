// What one command produced: values to print, or why it failed.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "exit_code.h"

namespace tandorctl {

struct Field {
    std::string_view name;
    std::variant<long long, std::string> value;
};

struct Outcome {
    ExitCode code = ExitCode::ok;
    std::string problem;  // for stderr when code is not ok
    std::vector<Field> fields;
    // A text command's result 1 means "ERROR", no answer or a damaged one;
    // the runner tells them apart from the library's verdict.
    bool maybe_silent = false;
    // Plain output shows "name value" lines instead of bare values.
    bool named = false;
};

// What a checked getter's result means: done, no answer (3), or an answer
// that was damaged or for another request (5).
ExitCode getter_exit_code(int result);

// The words for an exchange that failed with code: "the controller did not
// answer", "the controller's answer was damaged or not for this command".
std::string exchange_problem(ExitCode code);

}  // namespace tandorctl
