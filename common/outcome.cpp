/*
 * Turns a library getter's result into an exit code, and a failed exchange into words; any result
 * but OK or no answer counts as damaged.
 */
#include "outcome.h"

#include "tandor.h"

namespace tandorctl {

ExitCode getter_exit_code(int result) {
    switch (result) {
        case TD_GET_OK: return ExitCode::ok;
        case TD_GET_NO_ANSWER: return ExitCode::no_answer;
        default: return ExitCode::damaged;
    }
}

std::string exchange_problem(ExitCode code) {
    return code == ExitCode::no_answer ? "the controller did not answer"
                                       : "the controller's answer was damaged or not for this command";
}

}  // namespace tandorctl
