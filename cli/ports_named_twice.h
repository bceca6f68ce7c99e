// Whether a command line names one device twice with -p. Two names may lead
// to one device through links, which only the file system tells: this runs
// once the line is parsed, before any port is opened.
#pragma once

#include <string>
#include <vector>

namespace tandorctl {

// The message for the first port named twice, or empty.
std::string port_named_twice(const std::vector<std::string> &ports);

}  // namespace tandorctl
