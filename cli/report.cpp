/*
 * Reports each command's outcome. A failure's problem goes to stderr first. Then the fields go to
 * out_, either as plain values (each preceded by its name when outcome.named) or as one JSON
 * object. print_failure covers a failure before any command ran. unit_result_line builds one
 * unit's line, and unit_result_detail parses it back with the same verdict markers, so relaying
 * code can recover the text between the verdict and the time.
 */
#include "report.h"

#include <string>
#include <string_view>

#include "escape.h"
#include "json_object.h"

namespace tandorctl {
namespace {

// Both the writer and the parser use these markers, so a line that unit_result_line made always
// matches in unit_result_detail.
constexpr std::string_view kOk = ": OK (";
constexpr std::string_view kFailed = ": FAILED (";

}  // namespace

void Report::print(const Invocation &call, const Outcome &outcome) const {
    if (outcome.code != ExitCode::ok) {
        std::fprintf(stderr, "tandorctl: %s: %s\n", terminal_text(call.shown).c_str(), outcome.problem.c_str());
    }
    if (json_) {
        print_json(call, outcome);
    } else {
        for (const Field &field : outcome.fields) {
            const auto *number = std::get_if<long long>(&field.value);
            // A field that holds no long long is read as a string.
            const std::string value = number ? std::to_string(*number) : std::get<std::string>(field.value);
            if (outcome.named) {
                std::fprintf(out_, "%.*s %s\n", int(field.name.size()), field.name.data(), value.c_str());
            } else {
                std::fprintf(out_, "%s\n", value.c_str());
            }
        }
    }
    // Each command's output is flushed before the next command starts.
    std::fflush(out_);
}

void Report::print_failure(const std::string &problem, ExitCode code) const {
    tandorctl::print_failure(out_, json_, problem, code);
}

void print_failure(std::FILE *out, bool json, const std::string &problem, ExitCode code) {
    std::fprintf(stderr, "tandorctl: %s\n", problem.c_str());
    if (!json) return;
    const JsonObject object = JsonObject().flag("ok", false).text("error", problem).number("exit", int(code));
    std::fprintf(out, "%s\n", object.str().c_str());
    std::fflush(out);
}

void Report::print_json(const Invocation &call, const Outcome &outcome) const {
    JsonObject object;
    object.text("command", call.shown).flag("ok", outcome.code == ExitCode::ok);
    for (const Field &field : outcome.fields) {
        if (const auto *number = std::get_if<long long>(&field.value)) {
            object.number(field.name, *number);
        } else {
            object.text(field.name, std::get<std::string>(field.value));
        }
    }
    // A failed command's object gets "error" and "exit" after its fields, and "ok" false.
    if (outcome.code != ExitCode::ok) object.text("error", outcome.problem).number("exit", int(outcome.code));
    std::fprintf(out_, "%s\n", object.str().c_str());
}

std::string unit_result_line(std::string_view port, bool ok, std::string_view detail, double seconds) {
    char time[32];
    // The time text opens with ") " so that it closes the detail's bracket.
    std::snprintf(time, sizeof time, ") %.3f s", seconds);
    return shown_name(port) + std::string(ok ? kOk : kFailed) + terminal_text(detail) + time;
}

std::string unit_result_detail(std::string_view line, std::string_view port) {
    // The port is known, so a name holding " (" or ": " cannot mislead.
    const std::string shown = shown_name(port);
    // The line does not start with this port's shown name, so it was not made for this port.
    if (line.substr(0, shown.size()) != shown) return {};
    line.remove_prefix(shown.size());
    for (const std::string_view verdict : {kOk, kFailed}) {
        if (line.substr(0, verdict.size()) != verdict) continue;
        line.remove_prefix(verdict.size());
        // The search is for the last ") ", so a detail that holds ") " itself stays whole:
        // "/dev/ttyUSB0: OK (dist 5) 0.094 s" leaves "dist 5) 0.094 s" and yields "dist 5".
        const auto close = line.rfind(") ");
        return close == std::string_view::npos ? std::string() : std::string(line.substr(0, close));
    }
    return {};
}

}  // namespace tandorctl
