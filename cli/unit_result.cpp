/*
 * Builds the one-line result for a unit and reads its detail back: the shown port name, an OK or
 * FAILED marker, the terminal-escaped detail and the time. Both functions share the two markers,
 * so the parser matches exactly what the builder writes.
 */
#include "unit_result.h"

#include <cstdio>

#include "escape.h"

namespace tandorctl {
namespace {

constexpr std::string_view kOk = ": OK (";
constexpr std::string_view kFailed = ": FAILED (";

}  // namespace

std::string unit_result_line(std::string_view port, bool ok, std::string_view detail, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, ") %.3f s", seconds);
    return shown_name(port) + std::string(ok ? kOk : kFailed) + terminal_text(detail) + time;
}

std::string unit_result_detail(std::string_view line, std::string_view port) {
    // The port is known, so a name holding " (" or ": " cannot mislead.
    const std::string shown = shown_name(port);
    if (line.substr(0, shown.size()) != shown) return {};
    line.remove_prefix(shown.size());
    for (const std::string_view verdict : {kOk, kFailed}) {
        if (line.substr(0, verdict.size()) != verdict) continue;
        line.remove_prefix(verdict.size());
        // The last ") " is taken, as the detail may hold its own: "x) y) 0.094 s" gives "x) y".
        const auto close = line.rfind(") ");
        return close == std::string_view::npos ? std::string() : std::string(line.substr(0, close));
    }
    return {};
}

}  // namespace tandorctl
