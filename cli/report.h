// Prints what each command produced: values on the program's stdout (plain,
// one per line, or one JSON object per command) and problems on stderr.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "command_table.h"
#include "escape.h"
#include "outcome.h"

namespace tandorctl {

class Report {
public:
    Report(std::FILE *out, bool json) : out_(out), json_(json) {}

    void print(const Invocation &call, const Outcome &outcome) const;

    // A failure before any command ran (a port that would not open): the
    // message on stderr and, with --json, an error object on stdout.
    void print_failure(const std::string &problem, ExitCode code) const;

private:
    void print_json(const Invocation &call, const Outcome &outcome) const;

    std::FILE *out_;
    bool json_;
};

// The same for a failure before the output is set up (a usage error).
void print_failure(std::FILE *out, bool json, const std::string &problem, ExitCode code);

}  // namespace tandorctl
