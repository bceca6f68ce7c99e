// How text of outside origin is shown: in JSON, on a terminal, as a name.
#include <gtest/gtest.h>

#include <string>

#include "escape.h"

namespace {

struct EscapeCase {
    std::string text;
    std::string json;
    std::string terminal;
    std::string name;
};

const EscapeCase kCases[] = {
    {"ttyUSB0", "\"ttyUSB0\"", "ttyUSB0", "ttyUSB0"},
    {"east (wing)", "\"east (wing)\"", "east (wing)", "\"east (wing)\""},
    {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"\xE2\x82\xAC\xF0\x9F\x92\xA1", "\"\xE2\x82\xAC\xF0\x9F\x92\xA1\"", "\xE2\x82\xAC\xF0\x9F\x92\xA1",
     "\xE2\x82\xAC\xF0\x9F\x92\xA1"},
    {"a\x1b[2Jb", "\"a\\u001b[2Jb\"", "a\\x1B[2Jb", "\"a\\x1B[2Jb\""},
    {"line\nbreak\r", "\"line\\u000abreak\\u000d\"", "line\\x0Abreak\\x0D", "\"line\\x0Abreak\\x0D\""},
    {"del\x7f", "\"del\\u007f\"", "del\\x7F", "\"del\\x7F\""},
    // A C1 control (CSI) acts on many terminals; it is valid UTF-8 in JSON.
    {"c1\xC2\x9B", "\"c1\xC2\x9B\"", "c1\\xC2\\x9B", "\"c1\\xC2\\x9B\""},
    // Bytes that begin no UTF-8 sequence: a lone continuation, an overlong
    // form, a surrogate, a cut-off sequence.
    {"x\x80y", "\"x\\u0080y\"", "x\\x80y", "\"x\\x80y\""},
    {"\xC0\xAF", "\"\\u00c0\\u00af\"", "\\xC0\\xAF", "\"\\xC0\\xAF\""},
    {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\"", "\\xED\\xA0\\x80", "\"\\xED\\xA0\\x80\""},
    {"\xE2\x82", "\"\\u00e2\\u0082\"", "\\xE2\\x82", "\"\\xE2\\x82\""},
    {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\"", "say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
    {"\\\\.\\COM3", "\"\\\\\\\\.\\\\COM3\"", "\\\\.\\COM3", "\\\\.\\COM3"},
    {" lead", "\" lead\"", " lead", "\" lead\""},
    {"", "\"\"", "", "\"\""},
};

TEST(Escape, JsonTerminalAndNameForms) {
    for (const EscapeCase &c : kCases) {
        SCOPED_TRACE(c.terminal);
        EXPECT_EQ(tandorctl::json_string(c.text), c.json);
        EXPECT_EQ(tandorctl::terminal_text(c.text), c.terminal);
        EXPECT_EQ(tandorctl::shown_name(c.text), c.name);
    }
}

}  // namespace
