// The commands tandorctl knows. One table drives parsing, the usage text
// and dispatch to the library.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "outcome.h"

namespace tandorctl {

struct Operand {
    std::string_view name;  // empty: unused slot
    bool text = false;      // taken verbatim instead of as a number
    long long min = 0;
    long long max = 0;      // text: its most bytes, 0 for no bound
    bool optional = false;  // may be left out (the last operand only)
};

struct CommandInfo;
struct AloneRun;  // standalone_commands.h

// A command as it stands on the command line, checked and ready to run.
struct Invocation {
    const CommandInfo *command = nullptr;
    std::array<long long, 3> numbers{};
    std::string text;
    std::string shown;  // the command's words and operands, for messages and JSON
};

using Handler = Outcome (*)(const Invocation &);
using AloneHandler = ExitCode (*)(const AloneRun &);

// Each command has one handler: run, in a session of commands on one open
// port, or alone.
struct CommandInfo {
    std::string_view words;  // blank-separated, e.g. "set dist"
    std::array<Operand, 3> operands;
    std::string_view summary;
    Handler run = nullptr;
    // Alone on its command line (apply, dump, watch, ports): run by
    // run_standalone, never in a session of several commands.
    AloneHandler alone = nullptr;

    constexpr std::size_t operand_count() const {
        std::size_t n = 0;
        while (n < operands.size() && !operands[n].name.empty()) ++n;
        return n;
    }
};

struct CommandTable {
    const CommandInfo *first;
    std::size_t count;
    const CommandInfo *begin() const { return first; }
    const CommandInfo *end() const { return first + count; }
};

CommandTable commands();

}  // namespace tandorctl
