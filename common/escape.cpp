#include "escape.h"

#include <cstdio>

namespace tandorctl {
namespace {

// The length of the UTF-8 sequence at text[at], 0 when none begins there.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// C1 controls (U+0080 to U+009F) act on many terminals as their ESC forms.
bool is_c1_control(std::string_view sequence) {
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

std::string hex_escape(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
        out += escaped;
    }
    return out;
}

// Walks text by characters: fn(sequence, valid) for each UTF-8 sequence, or
// for each single byte that begins none.
template <typename Fn>
void for_each_character(std::string_view text, Fn fn) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_length(text, at);
        fn(text.substr(at, length ? length : 1), length != 0);
        at += length ? length : 1;
    }
}

}  // namespace

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for_each_character(text, [&out](std::string_view sequence, bool valid) {
        const auto byte = static_cast<unsigned char>(sequence[0]);
        if (valid && sequence.size() > 1) {
            out += sequence;
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (is_control(byte) || !valid) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += char(byte);
        }
    });
    return out + "\"";
}

std::string terminal_text(std::string_view text) {
    std::string out;
    for_each_character(text, [&out](std::string_view sequence, bool valid) {
        if (!valid || is_control(static_cast<unsigned char>(sequence[0])) || is_c1_control(sequence)) {
            out += hex_escape(sequence);
        } else {
            out += sequence;
        }
    });
    return out;
}

std::string shown_name(std::string_view name) {
    const std::string shown = terminal_text(name);
    // Windows device names hold backslashes: those alone leave a name plain,
    // and a quoted name is told from a plain one by its quotes.
    const bool plain = shown == name && !name.empty() && name.find(" (") == std::string_view::npos &&
                       name.find('"') == std::string_view::npos && name.front() != ' ' && name.back() != ' ';
    if (plain) return shown;
    std::string out = "\"";
    for_each_character(name, [&out](std::string_view sequence, bool valid) {
        const auto byte = static_cast<unsigned char>(sequence[0]);
        if (!valid || is_control(byte) || is_c1_control(sequence)) {
            out += hex_escape(sequence);
        } else {
            if (byte == '"' || byte == '\\') out += '\\';
            out += sequence;
        }
    });
    return out + "\"";
}

}  // namespace tandorctl
