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
    // A C1 control (CSI) acts on many terminals: escaped in JSON too (the
    // same character to a reader).
    {"c1\xC2\x9B", "\"c1\\u009b\"", "c1\\xC2\\x9B", "\"c1\\xC2\\x9B\""},
    // The bidirectional controls reorder what follows them: the overrides
    // and embeddings U+202A to U+202E, the isolates U+2066 to U+2069.
    {"a\xE2\x80\xAE"
     "b",
     "\"a\\u202eb\"", "a\\xE2\\x80\\xAEb", "\"a\\xE2\\x80\\xAEb\""},
    {"\xE2\x80\xAA", "\"\\u202a\"", "\\xE2\\x80\\xAA", "\"\\xE2\\x80\\xAA\""},
    {"\xE2\x81\xA6", "\"\\u2066\"", "\\xE2\\x81\\xA6", "\"\\xE2\\x81\\xA6\""},
    {"\xE2\x81\xA9", "\"\\u2069\"", "\\xE2\\x81\\xA9", "\"\\xE2\\x81\\xA9\""},
    // Their neighbours are plain characters: a hyphen, a superscript zero.
    {"\xE2\x80\x90\xE2\x81\xB0", "\"\xE2\x80\x90\xE2\x81\xB0\"", "\xE2\x80\x90\xE2\x81\xB0",
     "\xE2\x80\x90\xE2\x81\xB0"},
    // Bytes that begin no UTF-8 sequence: a lone continuation, an overlong
    // form, a surrogate, a cut-off sequence. In JSON each is the lone
    // surrogate U+DC80 to U+DCFF, never the character of its number: the
    // byte FF and a real "\u00ff" stay apart.
    {"x\x80y", "\"x\\udc80y\"", "x\\x80y", "\"x\\x80y\""},
    {"\xC0\xAF", "\"\\udcc0\\udcaf\"", "\\xC0\\xAF", "\"\\xC0\\xAF\""},
    {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\"", "\\xED\\xA0\\x80", "\"\\xED\\xA0\\x80\""},
    {"\xE2\x82", "\"\\udce2\\udc82\"", "\\xE2\\x82", "\"\\xE2\\x82\""},
    {"\xFF", "\"\\udcff\"", "\\xFF", "\"\\xFF\""},
    {"\xC3\xBF", "\"\xC3\xBF\"", "\xC3\xBF", "\xC3\xBF"},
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

// A controller's bytes: as hex, and as one line of ASCII.
TEST(Escape, BytesAsHexAndAsAscii) {
    const struct {
        std::string bytes;
        std::string hex;
        std::string ascii;
    } cases[] = {
        {"", "", ""},
        {"OK", "4F 4B", "OK"},
        {std::string("\x55\x5A\x02\x00", 4), "55 5A 02 00", "UZ\\x02\\x00"},
        {"a\\b\r\n", "61 5C 62 0D 0A", "a\\x5Cb\\x0D\\x0A"},
        {"\xC3\xA9\x7F\xFF", "C3 A9 7F FF", "\\xC3\\xA9\\x7F\\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(tandorctl::hex_bytes(c.bytes), c.hex);
        EXPECT_EQ(tandorctl::ascii_text(c.bytes), c.ascii);
    }
}

}  // namespace
