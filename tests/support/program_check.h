// What most cases ask of a program's run, for the tandorctl tests on Linux
// and under Wine: its exit code, its stdout exactly, and its stderr empty or
// holding a given part.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace tandor::test {

// err_part empty: stderr must be empty.
inline testing::AssertionResult ran_as(const ProgramResult &result, int exit_code, const std::string &out,
                                       const std::string &err_part) {
    using testing::PrintToString;
    std::string wrong;
    if (result.exit_code != exit_code) {
        wrong += "exit code " + std::to_string(result.exit_code) + ", not " + std::to_string(exit_code) + "\n";
    }
    if (result.out != out) wrong += "stdout " + PrintToString(result.out) + ", not " + PrintToString(out) + "\n";
    if (err_part.empty() ? !result.err.empty() : result.err.find(err_part) == std::string::npos) {
        wrong += "stderr " + PrintToString(result.err) +
                 (err_part.empty() ? ", not empty" : ", without " + PrintToString(err_part)) + "\n";
    }
    if (wrong.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << wrong;
}

}  // namespace tandor::test
