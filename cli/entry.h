// tandorctl's whole run for a command line (without the program name), as
// main() does it.
#pragma once

#include <string_view>
#include <vector>

int tandorctl_main(const std::vector<std::string_view> &arguments);
