// The words that tandorctl and Sedrake both say, written once.
#pragma once

#include <string>
#include <string_view>

namespace tandor_tools {

// "dist 300 is out of range (0 to 255)": the setting named, the value as it
// was given, and the range it must lie in.
inline std::string out_of_range_text(std::string_view name, std::string_view value, long long min, long long max) {
    return std::string(name) + (name.empty() ? "" : " ") + std::string(value) + " is out of range (" +
           std::to_string(min) + " to " + std::to_string(max) + ")";
}

// The longest port name the library takes (its buffer holds the terminator
// too), and what is said of a longer one.
constexpr int kPortNameMax = 127;
constexpr char kPortNameTooLong[] = "the port name is too long (at most 127 characters)";

// What is said of a file that is not a plain file where one is wanted.
constexpr char kNotPlainFile[] = "it is not a plain file (a folder, a device or a pipe)";

}  // namespace tandor_tools
