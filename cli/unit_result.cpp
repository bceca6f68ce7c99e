#include "unit_result.h"

#include <cstdio>

namespace tandorctl {

std::string unit_result_line(std::string_view port, bool ok, std::string_view detail, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, ") %.3f s", seconds);
    return std::string(port) + (ok ? ": OK (" : ": FAILED (") + std::string(detail) + time;
}

std::string unit_result_detail(std::string_view line) {
    const auto open = line.find(" (");
    const auto close = line.rfind(") ");
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return {};
    return std::string(line.substr(open + 2, close - open - 2));
}

}  // namespace tandorctl
