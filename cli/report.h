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

private:
    void print_json(const Invocation &call, const Outcome &outcome) const;

    std::FILE *out_;
    bool json_;
};

}  // namespace tandorctl
