// tandorctl's run for one command line: checks it, opens the port, runs the
// commands and reports them.
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "entry.h"
#include "ports_named_twice.h"
#include "standalone_commands.h"
#include "report.h"
#include "session.h"
#include "simulated_controller.h"
#include "trace_capture.h"

using namespace tandorctl;

int tandorctl_main(const std::vector<std::string_view> &arguments) {
    const ParsedCommandLine parsed = parse_command_line(arguments);
    const Options &options = parsed.options;
    // Only when the parse succeeded and neither help nor version was asked for is the
    // duplicate-port check made, so a parse error takes precedence and help or version never
    // touches the file system.
    const bool runs = parsed.error.empty() && !options.help && !options.version;
    const std::string error = runs ? port_named_twice(options.ports) : parsed.error;
    if (!error.empty()) {
        // JSON is chosen from the raw arguments rather than options.json.
        print_failure(stdout, wants_json(arguments), error, ExitCode::usage);
        std::fputs("Try 'tandorctl -h' for help.\n", stderr);
        return int(ExitCode::usage);
    }
    if (options.help) {
        std::fputs(usage_text().c_str(), stdout);
        return int(ExitCode::ok);
    }
    if (options.version) {
        std::printf("tandorctl %s\n", TANDORCTL_VERSION);
        return int(ExitCode::ok);
    }

    TraceCapture traces(options.verbose);
    std::optional<SimulatedController> simulator;
    if (options.simulate) {
        simulator.emplace(options.verbose);
        // An empty port from the simulator means it could not start; its error is reported as a
        // failed port.
        if (simulator->port().empty()) {
            print_failure(traces.output(), options.json, simulator->error(), ExitCode::port_failed);
            return int(ExitCode::port_failed);
        }
    }
    // With --simulate the simulator's port takes the place of -p.
    const std::string &port = simulator ? simulator->port() : options.port;
    // Standalone commands take the trace capture directly; every other command line runs as a
    // session that reports through a Report.
    if (runs_alone(options)) return int(run_standalone(options, port, traces));
    const Report report(traces.output(), options.json);
    return int(run_session(options, port, report));
}
