// Text of outside origin (port names, profile keys, command-line words, what
// a controller sent) as tandorctl shows it: on a terminal, where a control
// character would act instead of show, and in JSON.
#pragma once

#include <string>
#include <string_view>

namespace tandorctl {

// text as a JSON string, quotes included: UTF-8 as it stands; control
// characters, C1 controls and the bidirectional controls as \u escapes; a
// byte that is not UTF-8 as \udc80 to \udcff (a lone surrogate, which no
// character gives, so \u00ff stays the character).
std::string json_string(std::string_view text);

// text with control characters (C1 and the bidirectional controls U+202A to
// U+202E and U+2066 to U+2069 included) and bytes that are not UTF-8 as \xHH,
// so it prints as it reads and stays on its line.
std::string terminal_text(std::string_view text);

// Bytes as hex, "55 5A 02" (the bytes on the wire, frame data).
std::string hex_bytes(std::string_view bytes);

// Bytes with all but printable ASCII (the backslash too) as \xHH: a line the
// controller sent, kept to one line of ASCII whatever it held.
std::string ascii_text(std::string_view bytes);

// A name (a port, a file) for messages and result lines: as it stands when
// it reads unambiguously, else in double quotes with \" \\ and \xHH escapes
// (a name holding " (" or a quote, a control character, a blank at an end).
std::string shown_name(std::string_view name);

}  // namespace tandorctl
