// Runs a program to its end and keeps what it printed and its exit code.
#pragma once

#include <string>
#include <vector>

namespace tandor::test {

struct ProgramResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

ProgramResult run_program(const std::string &path, const std::vector<std::string> &args);

// The same, run in the folder cwd (POSIX).
ProgramResult run_program_in(const std::string &cwd, const std::string &path, const std::vector<std::string> &args);

#if defined(_WIN32)
// The one command line that Windows hands a program: each part quoted the
// way the C runtime splits it again.
std::string command_line_of(const std::string &path, const std::vector<std::string> &args);
#endif

}  // namespace tandor::test
