#include "standalone_commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "child_process.h"
#include "escape.h"
#include "json_object.h"
#include "output_file.h"
#include "port_failure.h"
#include "port_list.h"
#include "profile.h"
#include "report.h"
#include "tandor.h"
#include "unit_calls.h"
#include "unit_settings.h"
#include "watch.h"

namespace tandorctl {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

void complain(const std::string &message) { std::fprintf(stderr, "tandorctl: %s\n", message.c_str()); }

// Reads and checks the whole profile before anything is sent; a profile
// refused is a usage error, with --json its object on standard output.
std::optional<Profile> load_profile(const std::string &path, bool json, std::FILE *out, ProfileSource source) {
    std::string problem;
    std::optional<Profile> profile = read_profile_file(path, problem, source);
    if (!profile) print_failure(out, json, problem + "; nothing was sent", ExitCode::usage);
    return profile;
}

// Opens the port for one command; false with a message when it cannot.
bool open_port(const Options &options, const std::string &port, std::string &problem) {
    const int opened = td_uart_open(port.c_str(), options.baud);
    if (opened == 0) return true;
    problem = open_failure(port, options.baud);
    return false;
}

// A device that went away during the unit is the news, whatever step it broke.
void note_lost_port(const std::string &port, ExitCode &code, std::string &problem) {
    std::string gone = port_gone(port);
    if (gone.empty()) return;
    code = ExitCode::port_failed;
    problem = std::move(gone);
}

void close_port(const std::string &port) { td_uart_close(port.c_str()); }

std::string steps_json(const ApplyResult &result) {
    std::vector<std::string> steps;
    for (const ApplyStep &step : result.steps) {
        JsonObject object;
        object.text("step", step_name(step));
        if (step.sent) object.number("sent", *step.sent);
        if (step.read) object.number("read", *step.read);
        object.flag("ok", step.verdict == Verdict::ok);
        if (step.verdict != Verdict::ok) object.text("error", step.problem);
        steps.push_back(object.str());
    }
    return json_array(steps);
}

ExitCode apply_on_port(const Options &options, const std::string &port, const Profile &profile, const Invocation &call,
                       TraceCapture &traces) {
    const auto start = Clock::now();
    ApplyResult result;
    ExitCode code = ExitCode::port_failed;
    if (open_port(options, port, result.problem)) {
        result = apply_profile(profile, kLinkedUnit);
        code = exit_code_of(result.verdict);
        note_lost_port(port, code, result.problem);
        close_port(port);
    }
    const double seconds = seconds_since(start);
    const bool ok = code == ExitCode::ok;
    if (!ok) complain(shown_name(port) + ": " + result.problem);
    std::FILE *out = traces.output();
    if (options.json) {
        JsonObject object;
        object.text("command", call.shown).text("port", port).flag("ok", ok);
        object.raw("steps", steps_json(result)).raw("seconds", seconds_text(seconds));
        if (!ok) object.text("error", result.problem).number("exit", int(code));
        std::fprintf(out, "%s\n", object.str().c_str());
    } else {
        std::fprintf(out, "%s\n", unit_result_line(port, ok, ok ? result.done : result.problem, seconds).c_str());
    }
    std::fflush(out);
    return code;
}

// Each port in a process of its own (the library holds one port per
// process), all at once; each result line is relayed as its unit finishes.
ExitCode apply_on_ports(const Options &options, const Invocation &call, std::FILE *out) {
    std::vector<Child> children(options.ports.size());
    ExitCode worst = ExitCode::ok;
    const auto report = [&](std::size_t i) {
        const Child &child = children[i];
        std::string lines = child.out;
        if (lines.empty()) {
            lines = unit_result_line(options.ports[i], false, child.problem.empty() ? "no result" : child.problem, 0) +
                    "\n";
        }
        std::fputs(lines.c_str(), out);
        std::fflush(out);
        worst = worse(worst, child.code);
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::vector<std::string> args = {"-p", options.ports[i], "-b", std::to_string(options.baud)};
        if (options.json) args.push_back("--json");
        if (options.verbose) args.push_back("-v");
        args.insert(args.end(), {"apply", call.text});
        // Each unit's failure is its result line; its stderr would say it twice.
        if (!start_self(args, options.verbose, children[i])) {
            children[i].code = ExitCode::port_failed;
            report(i);
        }
    }
    std::vector<Child *> waiting;
    for (Child &child : children) waiting.push_back(&child);
    std::vector<bool> reported(children.size());
    for (bool running = true; running;) {
        wait_for_child(waiting, -1);
        running = false;
        for (std::size_t i = 0; i < children.size(); ++i) {
            running = running || children[i].running;
            if (children[i].id < 0 || children[i].running || reported[i]) continue;
            reported[i] = true;
            report(i);
        }
    }
    return worst;
}

}  // namespace

ExitCode dump_command(const AloneRun &run) {
    const Options &options = run.options;
    const std::string &port = run.port;
    const Invocation &call = run.call;
    TraceCapture &traces = run.traces;
    Settings settings;
    OutputFile file;
    const std::string &path = call.text;
    // A file that cannot be written is found out before the port is opened.
    if (!path.empty()) settings.problem = file.open(path);
    if (settings.problem.empty() && file.is_port(port))
        settings.problem = "it is the controller's port, which -p names";
    const bool to_output = path.empty() || file.is_standard_output();
    ExitCode code = ExitCode::port_failed;
    if (!settings.problem.empty()) {
        code = ExitCode::file_failed;
        settings.problem = "cannot write " + shown_name(path) + ": " + settings.problem;
    } else if (open_port(options, port, settings.problem)) {
        settings = read_settings(kLinkedUnit);
        code = exit_code_of(settings.verdict);
        note_lost_port(port, code, settings.problem);
        close_port(port);
    }
    const std::string profile =
        code == ExitCode::ok ? format_profile(settings.values, settings.saved, port) : std::string();
    if (code == ExitCode::ok && !to_output) {
        if (const std::string problem = file.write(profile); !problem.empty()) {
            code = ExitCode::file_failed;
            settings.problem = "cannot write " + shown_name(path) + ": " + problem;
        }
    }
    const bool ok = code == ExitCode::ok;
    if (!ok) complain(terminal_text(call.shown) + ": " + settings.problem);
    std::FILE *out = traces.output();
    if (options.json) {
        JsonObject object;
        object.text("command", call.shown).text("port", port).flag("ok", ok);
        if (ok) {
            for (std::size_t i = 0; i < kSettings.size(); ++i) object.number(kSettings[i].key, settings.values[i]);
            object.flag("saved", settings.saved);
            if (to_output) object.text("profile", profile);
        } else {
            object.text("error", settings.problem).number("exit", int(code));
        }
        std::fprintf(out, "%s\n", object.str().c_str());
    } else if (ok && to_output) {
        std::fputs(profile.c_str(), out);
    }
    std::fflush(out);
    return code;
}

// One port a line: the name that -p takes, then in a column what the
// system calls the device and what tells one adapter from another.
ExitCode ports_command(const AloneRun &run) {
    std::FILE *out = run.traces.output();
    const std::vector<SerialPortInfo> ports = list_serial_ports();
    std::size_t width = 0;
    for (const SerialPortInfo &port : ports) width = std::max(width, shown_name(typed_name(port)).size());
    for (const SerialPortInfo &port : ports) {
        std::string line;
        if (run.options.json) {
            JsonObject object;
            object.text("port", port.name).text("path", port.path).text("description", port.description);
            object.text("manufacturer", port.manufacturer).text("serial", port.serial);
            // The USB IDs in hex as people write them ("0403"), "" off USB.
            const std::string ids = usb_ids(port);
            object.text("vid", ids.substr(0, 4)).text("pid", ids.empty() ? "" : ids.substr(5));
            object.text("by_id", port.by_id);
            line = object.str();
        } else {
            line = shown_name(typed_name(port));
            line.append(width + 2 - line.size(), ' ');
            line += terminal_text(port_label(port));
            if (!port.by_id.empty()) line += "  " + shown_name(port.by_id);
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    std::fflush(out);
    return ExitCode::ok;
}

ExitCode watch_command(const AloneRun &run) {
    const Options &options = run.options;
    const std::string &profile_file = options.apply_file;
    // Read again for each unit, while nobody watches: never a pipe that
    // would hold the watch up.
    if (!load_profile(profile_file, options.json, run.traces.output(), ProfileSource::plain_file))
        return ExitCode::usage;
    WatchSettings watch;
    watch.profile_file = profile_file;
    watch.log_file = options.log_file;
    // Each unit's process gets the port by its path: a relative folder
    // is taken from here once, not looked up as a name below /dev.
    std::error_code error;
    watch.port_dir = options.port_dir.empty() ? "" : std::filesystem::absolute(options.port_dir, error).string();
    if (error) watch.port_dir = options.port_dir;
    watch.named_ports = options.ports;
    watch.baud = options.baud;
    watch.verbose = options.verbose;
    return run_watch(watch, run.traces.output());
}

ExitCode apply_command(const AloneRun &run) {
    const Options &options = run.options;
    // One port reads a pipe as Unix tools do (apply /dev/stdin); several
    // read the file once each, which a pipe cannot give them.
    const ProfileSource source = options.ports.size() > 1 ? ProfileSource::plain_file : ProfileSource::pipe_too;
    const std::optional<Profile> profile = load_profile(run.call.text, options.json, run.traces.output(), source);
    if (!profile) return ExitCode::usage;
    if (options.ports.size() > 1) return apply_on_ports(options, run.call, run.traces.output());
    return apply_on_port(options, run.port, *profile, run.call, run.traces);
}

ExitCode run_standalone(const Options &options, const std::string &port, TraceCapture &traces) {
    const Invocation &call = options.invocations.front();
    return call.command->alone({options, port, call, traces});
}

}  // namespace tandorctl
