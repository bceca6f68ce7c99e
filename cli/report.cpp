#include "report.h"

#include <string>
#include <string_view>

namespace tandorctl {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

std::string value_text(const Field &field, bool json) {
    if (const auto *number = std::get_if<long long>(&field.value)) return std::to_string(*number);
    const auto &text = std::get<std::string>(field.value);
    return json ? json_string(text) : text;
}

}  // namespace

void Report::print(const Invocation &call, const Outcome &outcome) const {
    if (outcome.code != ExitCode::ok) {
        std::fprintf(stderr, "tandorctl: %s: %s\n", call.shown.c_str(), outcome.problem.c_str());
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
