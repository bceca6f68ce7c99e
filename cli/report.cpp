#include "report.h"

#include <string>
#include <string_view>

#include "escape.h"

namespace tandorctl {

namespace {

std::string value_text(const Field &field, bool json) {
    if (const auto *number = std::get_if<long long>(&field.value)) return std::to_string(*number);
    const auto &text = std::get<std::string>(field.value);
    return json ? json_string(text) : text;
}

}  // namespace

void Report::print(const Invocation &call, const Outcome &outcome) const {
    if (outcome.code != ExitCode::ok) {
        std::fprintf(stderr, "tandorctl: %s: %s\n", terminal_text(call.shown).c_str(), outcome.problem.c_str());
    }
    if (json_) {
        print_json(call, outcome);
    } else {
        for (const Field &field : outcome.fields) {
            const std::string value = value_text(field, false);
            if (outcome.named) {
                std::fprintf(out_, "%.*s %s\n", int(field.name.size()), field.name.data(), value.c_str());
            } else {
                std::fprintf(out_, "%s\n", value.c_str());
            }
        }
    }
    std::fflush(out_);
}

void Report::print_failure(const std::string &problem, ExitCode code) const {
    tandorctl::print_failure(out_, json_, problem, code);
}

void print_failure(std::FILE *out, bool json, const std::string &problem, ExitCode code) {
    std::fprintf(stderr, "tandorctl: %s\n", problem.c_str());
    if (!json) return;
    std::fprintf(out, "{\"ok\":false,\"error\":%s,\"exit\":%d}\n", json_string(problem).c_str(), int(code));
    std::fflush(out);
}

void Report::print_json(const Invocation &call, const Outcome &outcome) const {
    std::string object = "{\"command\":" + json_string(call.shown);
    object += outcome.code == ExitCode::ok ? ",\"ok\":true" : ",\"ok\":false";
    for (const Field &field : outcome.fields) {
        object += "," + json_string(field.name) + ":" + value_text(field, true);
    }
    if (outcome.code != ExitCode::ok) {
        object += ",\"error\":" + json_string(outcome.problem);
        object += ",\"exit\":" + std::to_string(static_cast<int>(outcome.code));
    }
    std::fprintf(out_, "%s}\n", object.c_str());
}

}  // namespace tandorctl
