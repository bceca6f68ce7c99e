#include "standalone_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "console.h"
#include "escape.h"
#include "json_object.h"
#include "output_file.h"
#include "port_failure.h"
#include "port_list.h"
#include "profile.h"
#include "report.h"
#include "unit_port.h"
#include "unit_settings.h"
#include "watch.h"

namespace tandorctl {
namespace {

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

// A unit's result: its line, or its JSON object, on out in one write, whole
// among the other units' lines. A failure goes to stderr too when
// tell_stderr is set.
ExitCode report_unit(const Options &options, const std::string &port, const Invocation &call,
                     const UnitApplied &applied, bool tell_stderr, std::FILE *out) {
    const ApplyResult &result = applied.result;
    const bool ok = applied.code == ExitCode::ok;
    if (!ok && tell_stderr) complain(shown_name(port) + ": " + result.problem);
    if (options.json) {
        JsonObject object;
        object.text("command", call.shown).text("port", port).flag("ok", ok);
        object.raw("steps", steps_json(result)).raw("seconds", seconds_text(applied.seconds));
        if (!ok) object.text("error", result.problem).number("exit", int(applied.code));
        std::fprintf(out, "%s\n", object.str().c_str());
    } else {
        std::fprintf(out, "%s\n",
                     unit_result_line(port, ok, ok ? result.done : result.problem, applied.seconds).c_str());
    }
    std::fflush(out);
    return applied.code;
}

// Each port on a thread of its own, all at once; each result is printed as
// its unit finishes. A failure is said once, by its unit's result, unless
// -v asks for everything on stderr.
ExitCode apply_on_ports(const Options &options, const Profile &profile, const Invocation &call, std::FILE *out) {
    std::vector<ExitCode> codes(options.ports.size(), ExitCode::port_failed);
    std::vector<std::thread> units;
    units.reserve(options.ports.size());
    for (std::size_t i = 0; i < options.ports.size(); ++i) {
        try {
            units.emplace_back([&options, &profile, &call, &codes, out, i] {
                leave_interrupts_to_other_threads();
                const std::string &port = options.ports[i];
                const UnitApplied applied = apply_to_unit(port, options.baud, options.verbose, profile);
                codes[i] = report_unit(options, port, call, applied, options.verbose, out);
            });
        } catch (const std::system_error &error) {
            UnitApplied refused;
            refused.result.problem = std::string("no thread for the unit: ") + error.what() + "; nothing was sent";
            codes[i] = report_unit(options, options.ports[i], call, refused, options.verbose, out);
        }
    }
    for (std::thread &unit : units) unit.join();
    ExitCode worst = ExitCode::ok;
    for (const ExitCode code : codes) worst = worse(worst, code);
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
    } else if (UnitPort unit(options.verbose); unit.open(port, options.baud, settings.problem)) {
        settings = read_settings(unit.calls());
        code = exit_code_of(settings.verdict);
        // A device that went away during the read is the news, whatever step it broke.
        if (std::string gone = unit.gone(port); !gone.empty()) {
            code = ExitCode::port_failed;
            settings.problem = std::move(gone);
        }
        unit.close();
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
    // Each unit gets the port by its path: a relative folder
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
    // One port reads a pipe as Unix tools do (apply /dev/stdin); several,
    // like watch, take a profile that stays there to be read again.
    const ProfileSource source = options.ports.size() > 1 ? ProfileSource::plain_file : ProfileSource::pipe_too;
    std::FILE *out = run.traces.output();
    const std::optional<Profile> profile = load_profile(run.call.text, options.json, out, source);
    if (!profile) return ExitCode::usage;
    if (options.ports.size() > 1) return apply_on_ports(options, *profile, run.call, out);
    const UnitApplied applied = apply_to_unit(run.port, options.baud, options.verbose, *profile);
    return report_unit(options, run.port, run.call, applied, true, out);
}

ExitCode run_standalone(const Options &options, const std::string &port, TraceCapture &traces) {
    const Invocation &call = options.invocations.front();
    return call.command->alone({options, port, call, traces});
}

}  // namespace tandorctl
