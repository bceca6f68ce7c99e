// tandorctl's whole run for a command line (without the program name), as
// main() does it; child_process_posix.cpp runs it again in a forked child.
#pragma once

#include <string_view>
#include <vector>

int tandorctl_main(const std::vector<std::string_view> &arguments);
