#include "session.h"

#include <cstdio>
#include <string>
#include <utility>

#include "port_failure.h"
#include "tandor.h"

namespace tandorctl {
namespace {

// What the library's verdict of the command's last exchange adds: a result
// that looked fine, or a text command's ERROR, may stand for a damaged
// answer or for none.
void apply_verdict(Outcome &outcome) {
    const int verdict = td_last_exchange();
    const bool unsure = outcome.code == ExitCode::ok || outcome.code == ExitCode::no_answer || outcome.maybe_silent;
    if (!unsure) return;
    if (verdict == TD_EXCHANGE_BAD_ANSWER) {
        outcome = {ExitCode::damaged, exchange_problem(Verdict::damaged), {}, false};
    } else if (verdict == TD_EXCHANGE_NO_ANSWER && outcome.code != ExitCode::no_answer) {
        outcome = {ExitCode::no_answer, "the controller did not answer", {}, false};
    }
}

}  // namespace

ExitCode run_session(const Options &options, const std::string &port, const Report &report) {
    if (td_uart_open(port.c_str(), options.baud) != 0) {
        int error = 0;
        td_uart_state(&error);
        report.print_failure(open_failure(port, options.baud, error), ExitCode::port_failed);
        return ExitCode::port_failed;
    }
    ExitCode result = ExitCode::ok;
    for (const Invocation &call : options.invocations) {
        Outcome outcome = call.command->run(call);
        apply_verdict(outcome);
        // Whatever the command made of it, a device that went away is the news.
        if (std::string gone = port_gone(port, td_uart_state(nullptr)); !gone.empty()) {
            outcome.code = ExitCode::port_failed;
            outcome.problem = std::move(gone);
            outcome.fields.clear();
        }
        report.print(call, outcome);
        if (outcome.code != ExitCode::ok) {
            result = outcome.code;
            break;
        }
    }
    td_uart_close(port.c_str());
    return result;
}

}  // namespace tandorctl
