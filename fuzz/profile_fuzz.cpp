// The profile parser (common/profile.cpp): the input is a profile's text.
// Checked:
// - an accepted profile sets at least one setting, each within its range,
//   to the number its line gives (a model reads the lines with strtol);
//   written out again (the format line, each setting it set, save), it
//   parses to the same;
// - a refused one says why, on one line of printable text, naming a line
//   that the text has (or none, for the whole profile);
// - line ends do not matter: the text with CR LF for each LF parses to the
//   same result, error and line included.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "profile.h"

using namespace tandorctl;

namespace {

std::string written_out(const Profile &profile) {
    std::string text = "format = " + std::string(kProfileFormat) + "\n";
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (profile.values[i])
            text += std::string(kSettings[i].key) + " = " + std::to_string(*profile.values[i]) + "\n";
    }
    return text + "save = " + (profile.save ? "yes" : "no") + "\n";
}

std::string_view trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r");
    return start == std::string_view::npos ? std::string_view()
                                           : text.substr(start, text.find_last_not_of(" \t\r") + 1 - start);
}

// What an accepted profile's lines say: each "key = value" line, comments
// and blank lines aside, its numbers read by strtol.
Profile model_of(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Profile profile;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, std::min(end, text.find('#'))));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        const std::string_view key = trimmed(line.substr(0, line.find('=')));
        const std::string value(trimmed(line.substr(line.find('=') + 1)));
        if (key == "save") profile.save = value == "yes";
        for (std::size_t i = 0; i < kSettings.size(); ++i) {
            if (key == kSettings[i].key) profile.values[i] = std::strtol(value.c_str(), nullptr, 10);
        }
    }
    return profile;
}

bool same(const ProfileParse &a, const ProfileParse &b) {
    return a.error == b.error && a.error_line == b.error_line && a.profile.values == b.profile.values &&
           a.profile.save == b.profile.save;
}

int line_count(std::string_view text) {
    int lines = text.empty() ? 0 : 1;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) lines += text[at] == '\n' ? 1 : 0;
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const ProfileParse parsed = parse_profile(text);

    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    FUZZ_CHECK(same(parse_profile(crlf), parsed), "with CR LF, another result: '%s' on line %d",
               parse_profile(crlf).error.c_str(), parse_profile(crlf).error_line);

    if (!parsed.error.empty()) {
        for (const char c : parsed.error) {
            const auto byte = static_cast<unsigned char>(c);
            FUZZ_CHECK(byte >= 0x20 && byte != 0x7F, "a control byte %02X in '%s'", byte, parsed.error.c_str());
        }
        FUZZ_CHECK(parsed.error_line >= 0 && parsed.error_line <= line_count(text), "line %d of %d: %s",
                   parsed.error_line, line_count(text), parsed.error.c_str());
        return 0;
    }
    FUZZ_CHECK(parsed.error_line == 0, "accepted, with line %d", parsed.error_line);
    bool sets_one = false;
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        const auto &value = parsed.profile.values[i];
        sets_one = sets_one || value.has_value();
        FUZZ_CHECK(!value || (*value >= kSettings[i].min && *value <= kSettings[i].max), "%s = %ld",
                   std::string(kSettings[i].key).c_str(), *value);
    }
    FUZZ_CHECK(sets_one, "accepted without a setting");
    const Profile model = model_of(text);
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        FUZZ_CHECK(model.values[i] == parsed.profile.values[i], "%s: %ld, its line says %ld",
                   std::string(kSettings[i].key).c_str(), parsed.profile.values[i].value_or(-1),
                   model.values[i].value_or(-1));
    }
    FUZZ_CHECK(model.save == parsed.profile.save, "save: %d, its line says %d", parsed.profile.save, model.save);
    const ProfileParse again = parse_profile(written_out(parsed.profile));
    FUZZ_CHECK(again.error.empty() && same(again, parsed), "written out again, another result: '%s'",
               again.error.c_str());
    return 0;
}
