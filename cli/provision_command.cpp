/*
 * Runs the commands that stand alone on a command line: apply, dump, watch and ports. command_of
 * finds which one is present, provisioning_usage_error checks the options that go with it, and
 * run_provisioning dispatches to it. ports lists devices, dump reads the settings and prints or
 * saves them as a profile, watch hands a checked profile file to run_watch, and apply writes a
 * profile to one port or, with several -p ports, starts one copy of the program per port and
 * relays what each prints. Each unit's result goes to the trace output as one JSON object or one
 * plain line, and each failure is also written to stderr after "tandorctl:".
 */
#include "provision_command.h"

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
#include "port_failure.h"
#include "port_list.h"
#include "profile.h"
#include "provision.h"
#include "report.h"
#include "tandor.h"
#include "unit_result.h"
#include "watch.h"

namespace tandorctl {
namespace {

using Clock = std::chrono::steady_clock;

// Matched whole against an invocation's words, so "apply" never matches a longer command that
// merely starts with it.
constexpr std::string_view kAlone[] = {"apply", "dump", "watch", "ports"};

// Invocations are scanned in order and the first one whose words equal an alone command decides;
// empty when none does, which is what is_provisioning tests.
std::string_view command_of(const Options &options) {
    for (const Invocation &call : options.invocations) {
        for (const std::string_view word : kAlone) {
            if (call.spec->words == word) return word;
        }
    }
    return {};
}

// The steady clock, so a change of the wall clock during a unit cannot distort its time.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string seconds_text(double seconds) {
    char text[32];
    // Three decimals: 0.5 seconds becomes "0.500" and 2.0004 becomes "2.000".
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

void complain(const std::string &message) { std::fprintf(stderr, "tandorctl: %s\n", message.c_str()); }

// Reads and checks the whole profile before anything is sent.
std::optional<Profile> load_profile(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        complain("cannot read profile " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // Reads in 4096-byte pieces until fread yields nothing, so a profile of any size arrives whole
    // before parsing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    const ProfileParse parsed = parse_profile(text);
    if (!parsed.error.empty()) {
        // A positive error_line is shown after the path, as in "p.txt:12: <error>; nothing was
        // sent"; 0 leaves the line out.
        complain(path + (parsed.error_line > 0 ? ":" + std::to_string(parsed.error_line) : "") + ": " + parsed.error +
                 "; nothing was sent");
        return std::nullopt;
    }
    return parsed.profile;
}

// Opens the port for one command; false with a message when it cannot.
bool open_port(const Options &options, const std::string &port, std::string &problem) {
    // Zero from td_uart_open means the port is open; anything else takes the failure path.
    const int opened = td_uart_open(port.c_str(), options.baud);
    if (opened == 0) return true;
    problem = open_failure(port, options.baud);
    return false;
}

// A device that went away during the unit is the news, whatever step it broke.
void note_lost_port(const std::string &port, ExitCode &code, std::string &problem) {
    // Non-empty only when port_gone reports the port lost; then it replaces whatever code and
    // problem the step had set.
    std::string gone = port_gone(port);
    if (gone.empty()) return;
    code = ExitCode::port_failed;
    problem = std::move(gone);
}

void close_port(const std::string &port) { td_uart_close(port.c_str()); }

// Each step is one object; sent and read appear only when they hold a value, and error only for a
// step that failed.
std::string steps_json(const ApplyResult &result) {
    std::string out = "[";
    for (const ApplyStep &step : result.steps) {
        // The comma goes before every element but the first, since out stays "[" until one is
        // added.
        out += out.size() > 1 ? "," : "";
        out += "{\"step\":" + json_string(step.name);
        if (step.sent) out += ",\"sent\":" + std::to_string(*step.sent);
        if (step.read) out += ",\"read\":" + std::to_string(*step.read);
        out += step.code == ExitCode::ok ? ",\"ok\":true" : ",\"ok\":false";
        if (step.code != ExitCode::ok) out += ",\"error\":" + json_string(step.problem);
        out += "}";
    }
    return out + "]";
}

ExitCode apply_on_port(const Options &options, const std::string &port, const Profile &profile, const Invocation &call,
                       TraceCapture &traces) {
    // The time covers opening, applying and closing, so a failed open is timed as well.
    const auto start = Clock::now();
    ApplyResult result;
    // On failure open_port has filled result.problem; on success apply_profile replaces the whole
    // result, code and problem included.
    if (open_port(options, port, result.problem)) {
        result = apply_profile(profile);
        note_lost_port(port, result.code, result.problem);
        close_port(port);
    } else {
        result.code = ExitCode::port_failed;
    }
    const double seconds = seconds_since(start);
    const bool ok = result.code == ExitCode::ok;
    if (!ok) complain(port + ": " + result.problem);
    std::FILE *out = traces.output();
    if (options.json) {
        std::string object = "{\"command\":" + json_string(call.shown) + ",\"port\":" + json_string(port) +
                             (ok ? ",\"ok\":true" : ",\"ok\":false") + ",\"steps\":" + steps_json(result) +
                             ",\"seconds\":" + seconds_text(seconds);
        if (!ok) {
            object += ",\"error\":" + json_string(result.problem) + ",\"exit\":" + std::to_string(int(result.code));
        }
        std::fprintf(out, "%s}\n", object.c_str());
    } else {
        // A success shows result.done, a failure its problem, on the same one-line form that
        // apply_on_ports relays.
        std::fprintf(out, "%s\n", unit_result_line(port, ok, ok ? result.done : result.problem, seconds).c_str());
    }
    std::fflush(out);
    return result.code;
}

// Each port in a process of its own (the library holds one port per
// process), all at once; each result line is relayed as its unit finishes.
ExitCode apply_on_ports(const Options &options, const Invocation &call, std::FILE *out) {
    // One Child per -p port, at the same index as options.ports, so report(i) can name the port of
    // child i.
    std::vector<Child> children(options.ports.size());
    ExitCode worst = ExitCode::ok;
    // Prints what the child wrote; when it wrote nothing, a failure line stands in with the
    // child's problem or "no result" and 0 seconds. worst keeps the more serious code through
    // worse.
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
        // Each child gets one -p, the same baud, --json and -v as given, then apply with the same
        // profile file; the parent has already loaded and checked that profile before any child
        // starts.
        std::vector<std::string> args = {"-p", options.ports[i], "-b", std::to_string(options.baud)};
        if (options.json) args.push_back("--json");
        if (options.verbose) args.push_back("-v");
        args.insert(args.end(), {"apply", call.text});
        // A child that cannot be started counts as a failed port and is reported at once.
        if (!start_self(args, true, children[i])) {
            children[i].code = ExitCode::port_failed;
            report(i);
        }
    }
    std::vector<Child *> waiting;
    for (Child &child : children) waiting.push_back(&child);
    std::vector<bool> reported(children.size());
    for (bool running = true; running;) {
        // Waits with no time limit (-1) until some child changes state.
        wait_for_child(waiting, -1);
        running = false;
        for (std::size_t i = 0; i < children.size(); ++i) {
            running = running || children[i].running;
            // A negative id, a child still running or one already reported is passed over;
            // reported keeps each unit to a single relayed result.
            if (children[i].id < 0 || children[i].running || reported[i]) continue;
            reported[i] = true;
            report(i);
        }
    }
    // The most serious code across units: one unit with mismatch (6) and one with no_answer (3)
    // give no_answer, which worse ranks above mismatch.
    return worst;
}

ExitCode dump(const Options &options, const std::string &port, const Invocation &call, TraceCapture &traces) {
    Settings settings;
    if (open_port(options, port, settings.problem)) {
        settings = read_settings();
        note_lost_port(port, settings.code, settings.problem);
        close_port(port);
    } else {
        settings.code = ExitCode::port_failed;
    }
    // The profile text exists only when the read succeeded; it is both what a FILE gets and what
    // plain output prints.
    const std::string profile =
        settings.code == ExitCode::ok ? format_profile(settings.values, settings.saved, port) : std::string();
    // The optional FILE operand; empty means the profile goes to the output instead of a file.
    const std::string &file = call.text;
    if (settings.code == ExitCode::ok && !file.empty()) {
        // Written aside and renamed, so a failure never leaves half a profile.
        const std::string temp = file + ".tmp";
        std::FILE *stream = std::fopen(temp.c_str(), "wb");
        bool written = stream && std::fputs(profile.c_str(), stream) >= 0;
        // fclose runs whenever the file opened, even after a failed fputs, and written stays true
        // only if the open, the write and the close all succeeded.
        written = stream && std::fclose(stream) == 0 && written;
        // std::rename keeps an existing file on Windows; this replaces it everywhere.
        std::error_code renamed;
        if (written) std::filesystem::rename(temp, file, renamed);
        if (!written || renamed) {
            settings.code = ExitCode::port_failed;
            // The reason is the rename's message when only the rename failed, else errno from the
            // write or the close; in both cases the temporary file is removed.
            settings.problem = "cannot write " + file + ": " + (written ? renamed.message() : std::strerror(errno));
            std::remove(temp.c_str());
        }
    }
    const bool ok = settings.code == ExitCode::ok;
    if (!ok) complain(call.shown + ": " + settings.problem);
    std::FILE *out = traces.output();
    if (options.json) {
        std::string object = "{\"command\":" + json_string(call.shown) + ",\"port\":" + json_string(port) +
                             (ok ? ",\"ok\":true" : ",\"ok\":false");
        if (ok) {
            // One member per kSettings entry, keyed from that table and read from values at the
            // same index.
            for (std::size_t i = 0; i < kSettings.size(); ++i) {
                object += "," + json_string(kSettings[i].key) + ":" + std::to_string(settings.values[i]);
            }
            object += std::string(",\"saved\":") + (settings.saved ? "true" : "false");
            if (file.empty()) object += ",\"profile\":" + json_string(profile);
        } else {
            object += ",\"error\":" + json_string(settings.problem) + ",\"exit\":" + std::to_string(int(settings.code));
        }
        std::fprintf(out, "%s}\n", object.c_str());
    } else if (ok && file.empty()) {
        std::fputs(profile.c_str(), out);
    }
    std::fflush(out);
    return settings.code;
}

// One line per port present, with vendor, product and serial left out when empty; plain lines
// quote them through json_string. Finding no ports prints nothing and still returns ok.
ExitCode list_ports(const Options &options, std::FILE *out) {
    for (const SerialPortInfo &port : list_serial_ports()) {
        std::string line;
        if (options.json) {
            line = "{\"port\":" + json_string(port.name) + ",\"path\":" + json_string(port.path);
            if (!port.vendor.empty()) line += ",\"vendor\":" + json_string(port.vendor);
            if (!port.product.empty()) line += ",\"product\":" + json_string(port.product);
            if (!port.serial.empty()) line += ",\"serial\":" + json_string(port.serial);
            line += "}";
        } else {
            line = port.path;
            if (!port.vendor.empty()) line += " vendor " + json_string(port.vendor);
            if (!port.product.empty()) line += " product " + json_string(port.product);
            if (!port.serial.empty()) line += " serial " + json_string(port.serial);
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    std::fflush(out);
    return ExitCode::ok;
}

}  // namespace

bool is_provisioning(const Options &options) { return !command_of(options).empty(); }

// The order of checks decides the message: with no alone command only several -p ports and the
// watch options are refused, and the result is nullopt. Otherwise it must be the only command, the
// watch options belong to watch, ports takes no port, watch excludes --simulate and needs --apply,
// and apply and dump need exactly one of -p or --simulate. For example, "dump -p A -p B" passes
// every earlier check and gets "dump reads one port". An empty string means the alone command's
// checks passed.
std::optional<std::string> provisioning_usage_error(const Options &options) {
    const std::string_view command = command_of(options);
    const bool watch_options = !options.apply_file.empty() || !options.log_file.empty() || !options.port_dir.empty();
    if (command.empty()) {
        if (options.ports.size() > 1) return "several ports (-p) work only with apply";
        if (watch_options) return "--apply, --log and --port-dir belong to watch";
        return std::nullopt;
    }
    const std::string name(command);
    if (options.invocations.size() > 1) return name + " runs alone, without other commands";
    if (command != "watch" && watch_options) return "--apply, --log and --port-dir belong to watch";
    if (command == "ports") {
        if (!options.ports.empty() || options.simulate) return "ports takes no port";
        return "";
    }
    if (command == "watch") {
        if (options.simulate) return "watch waits for real ports; it excludes --simulate";
        if (options.apply_file.empty()) return "watch needs --apply FILE";
        return "";
    }
    if (options.simulate && !options.ports.empty()) return "-p and --simulate exclude each other";
    if (!options.simulate && options.ports.empty()) return "no port given (-p PORT, or --simulate)";
    if (command == "dump" && options.ports.size() > 1) return "dump reads one port";
    return "";
}

ExitCode run_provisioning(const Options &options, const std::string &port, TraceCapture &traces) {
    const std::string_view command = command_of(options);
    // Precondition: invocations is non-empty; the alone command is taken to be the first.
    const Invocation &call = options.invocations.front();
    if (command == "ports") return list_ports(options, traces.output());
    if (command == "dump") return dump(options, port, call, traces);
    // watch takes its profile from --apply, apply from its own operand; ports and dump have
    // returned above, since neither needs a profile.
    const std::string &profile_file = command == "watch" ? options.apply_file : call.text;
    const std::optional<Profile> profile = load_profile(profile_file);
    // A profile that cannot be read or parsed ends with the usage code (2), and nothing is sent to
    // any port.
    if (!profile) return ExitCode::usage;
    // Here the loaded profile serves only as a check; run_watch receives the file's name with the
    // other settings.
    if (command == "watch") {
        WatchSettings watch;
        watch.profile_file = profile_file;
        watch.log_file = options.log_file;
        watch.port_dir = options.port_dir;
        watch.named_ports = options.ports;
        watch.baud = options.baud;
        watch.verbose = options.verbose;
        return run_watch(watch, traces.output());
    }
    // Several ports go to child processes; a single port, or the simulator's, is applied in this
    // process.
    if (options.ports.size() > 1) return apply_on_ports(options, call, traces.output());
    return apply_on_port(options, port, *profile, call, traces);
}

}  // namespace tandorctl
