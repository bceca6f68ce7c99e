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

// The code point of a valid UTF-8 sequence.
char32_t code_point(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(sequence[i])); };
    constexpr char32_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = byte(0) & kLeadBits[sequence.size() - 1];
    for (std::size_t i = 1; i < sequence.size(); ++i) point = (point << 6) | (byte(i) & 0x3F);
    return point;
}

// Characters that act rather than show: C1 controls (U+0080 to U+009F, on
// many terminals their ESC forms) and the bidirectional embeddings,
// overrides and isolates, which reorder the text shown after them.
bool acts(std::string_view sequence) {
    if (sequence.size() < 2) return false;
    const char32_t point = code_point(sequence);
    return point < 0xA0 || (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The one writer of a byte as hex, for every form below.
void append_hex(std::string &out, unsigned char byte) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

std::string hex_escape(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        out += "\\x";
        append_hex(out, static_cast<unsigned char>(c));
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
    const auto escape = [&out](unsigned point) {
        char escaped[7];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", point);
        out += escaped;
    };
    for_each_character(text, [&](std::string_view sequence, bool valid) {
        const auto byte = static_cast<unsigned char>(sequence[0]);
        if (!valid) {
            // A byte that is not UTF-8 (0x80 to 0xFF) as a lone low surrogate,
            // U+DC80 to U+DCFF: no character is ever one, so "\u00ff" stays
            // the character and "\udcff" the byte FF.
            escape(0xDC00u + byte);
        } else if (sequence.size() > 1) {
            if (acts(sequence)) {
                escape(unsigned(code_point(sequence)));
            } else {
                out += sequence;
            }
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (is_control(byte)) {
            escape(byte);
        } else {
            out += char(byte);
        }
    });
    return out + "\"";
}

std::string terminal_text(std::string_view text) {
    std::string out;
    for_each_character(text, [&out](std::string_view sequence, bool valid) {
        if (!valid || is_control(static_cast<unsigned char>(sequence[0])) || acts(sequence)) {
            out += hex_escape(sequence);
        } else {
            out += sequence;
        }
    });
    return out;
}

std::string hex_bytes(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (!out.empty()) out += ' ';
        append_hex(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string ascii_text(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            append_hex(out, byte);
        }
    }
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
        if (!valid || is_control(byte) || acts(sequence)) {
            out += hex_escape(sequence);
        } else {
            if (byte == '"' || byte == '\\') out += '\\';
            out += sequence;
        }
    });
    return out + "\"";
}

}  // namespace tandorctl
