/*
 * Maps each library verdict to its process exit code.
 */
#include "outcome.h"

namespace tandorctl {

ExitCode exit_code_of(Verdict verdict) {
    switch (verdict) {
        case Verdict::ok: return ExitCode::ok;
        case Verdict::no_answer: return ExitCode::no_answer;
        case Verdict::damaged: return ExitCode::damaged;
        case Verdict::mismatch: return ExitCode::mismatch;
        case Verdict::port_failed: return ExitCode::port_failed;
    }
    // A value outside the listed verdicts falls through the switch and counts as a failed port.
    return ExitCode::port_failed;
}

}  // namespace tandorctl
