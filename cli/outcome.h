// What one command produced: values to print, or why it failed.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "exit_code.h"
#include "unit_result.h"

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

// The exit code of a verdict: no answer 3, damaged 5, mismatch 6, a port
// that failed 1.
ExitCode exit_code_of(Verdict verdict);

}  // namespace tandorctl
