// Text of outside origin (port names, profile keys, command-line words, what
// a controller sent) as tandorctl shows it: on a terminal, where a control
// character would act instead of show, and in JSON.
#pragma once

#include <string>
#include <string_view>

namespace tandorctl {

// text as a JSON string, quotes included: UTF-8 as it stands, control
// characters as \u escapes, a byte that is not UTF-8 as the character of
// that number.
std::string json_string(std::string_view text);

// text with control characters and bytes that are not UTF-8 as \xHH, so it
// prints as it reads and stays on its line.
std::string terminal_text(std::string_view text);

// A name (a port, a file) for messages and result lines: as it stands when
// it reads unambiguously, else in double quotes with \" \\ and \xHH escapes
// (a name holding " (" or a quote, a control character, a blank at an end).
std::string shown_name(std::string_view name);

}  // namespace tandorctl
