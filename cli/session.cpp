#include "session.h"

#include <cstdio>
#include <string>
#include <utility>

#include "port_failure.h"
#include "tandor.h"

namespace tandorctl {
namespace {

// The library's trace when a reply wait spent its poll budget.
constexpr const char *kTimeoutTrace = "timeout: ";

}  // namespace

ExitCode run_session(const Options &options, const std::string &port, TraceCapture &traces, const Report &report) {
    const int opened = td_uart_open(port.c_str(), options.baud);
    traces.take();
    if (opened != 0) {
        report.print_failure(open_failure(port, options.baud), ExitCode::port_failed);
        return ExitCode::port_failed;
    }
    ExitCode result = ExitCode::ok;
    for (const Invocation &call : options.invocations) {
        Outcome outcome = call.spec->run(call);
        const std::string lines = traces.take();
        if (outcome.maybe_silent && lines.find(kTimeoutTrace) != std::string::npos) {
            outcome.code = ExitCode::no_answer;
            outcome.problem = "the controller did not answer";
        }
        // Whatever the command made of it, a device that went away is the news.
        if (std::string gone = port_gone(port); !gone.empty()) {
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
    traces.take();
    return result;
}

}  // namespace tandorctl
