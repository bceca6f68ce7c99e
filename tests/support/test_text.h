// Small text helpers the tests share on every platform.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tandor::test {

// How often needle occurs in text, overlapping ones counted too.
inline int count_of(const std::string &text, const std::string &needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tandor::test
