// Reads the whole command line up front, so that a mistake anywhere stops
// the program before the port is opened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"

namespace tandorctl {

struct Options {
    std::string port;                // the first -p
    std::vector<std::string> ports;  // every -p, in order (several: apply on each)
    int baud = 9600;
    bool verbose = false;
    bool json = false;
    bool simulate = false;
    bool help = false;
    bool version = false;
    std::string apply_file;  // watch: --apply
    std::string log_file;    // watch: --log
    std::string port_dir;    // watch: --port-dir
    std::vector<Invocation> invocations;
};

struct ParsedCommandLine {
    Options options;
    std::string error;  // empty when the line is usable
};

// Checks every word and what the options and commands ask of each other.
ParsedCommandLine parse_command_line(const std::vector<std::string_view> &arguments);

// Whether the line is one command that runs alone (apply, dump, watch, ports).
bool runs_alone(const Options &options);

std::string usage_text();

// Whether the line asks for --json, for a line too wrong to parse.
bool wants_json(const std::vector<std::string_view> &arguments);

}  // namespace tandorctl
