// What scripts/test-windows hands the Windows tests: the COM ports it mapped
// to simulators (in environment variables) and the programs beside them.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace tandor::test {

// The variable's value, or "" when it is not set (the test then skips).
inline std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// A program that the build puts beside the test programs.
inline std::string program_beside(const std::string &name) {
    char self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

}  // namespace tandor::test
