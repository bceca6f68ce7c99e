/*
 * Tests the reading of text answers: match_status_word finds the status code in a buffer, and
 * read_text_reply waits on the port for it and returns the first line ahead of it.
 * read_reply_of_test marks a text answer as awaited on the default port, then reads. In the cases,
 * answers arrive in pieces several polls apart. This checks that a status word split across polls
 * is still found and that the reply ends as soon as one is complete.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stdout_capture.h"
#include "memory_port.h"
#include "exchange.h"
#include "text_reader.h"

namespace tandor::test {
namespace {

// The answer to a command written just now.
int read_reply_of_test(uint8_t *line_out, int *line_len) {
    expect_answer(default_port(), kTextAnswer);
    return read_text_reply(default_port(), line_out, line_len);
}

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

TEST(MatchStatusWord, LowestCodePresentWins) {
    struct Case {
        std::string reply;
        int reply_len;
        int code;
    };
    // Codes are 0 OK, 1 ERROR, 2 BUSY, 3 NOT SUPPORT, 4 INVALID COMMAND LINE and 255 for none.
    // When several words are present, the lowest code wins. Matching is case-sensitive, only the
    // first reply_len bytes are searched, and leading NUL bytes do not end the search.
    const Case cases[] = {
        {"\r\nOK\r\n", 6, 0},
        {"ERROR then OK", 13, 0},
        {"\r\nERROR 12\r\n", 12, 1},
        {"BUSY", 4, 2},
        {"NOT SUPPORT", 11, 3},
        {"INVALID COMMAND LINE", 20, 4},
        {"ok busy", 7, 255},
        {"OK", 1, 255},
        {"OK", 0, 255},
        {std::string("\0\0OK", 4), 4, 0},
        {"BUS", 3, 255},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(match_status_word(reinterpret_cast<const uint8_t *>(c.reply.data()), c.reply_len), c.code) << c.reply;
    }
    // A null buffer gives 255 whatever the length.
    EXPECT_EQ(match_status_word(nullptr, 5), 255);
}

struct ReplyCase {
    const char *what;
    std::vector<Bytes> pieces;  // one poll apart
    int status;
    std::string line;
};

Bytes frame_data(size_t count) {
    Bytes data;
    for (size_t i = 0; i < count; ++i) data.push_back(static_cast<uint8_t>(0x80 + i));
    return data;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(ReadTextReply, StatusAndFirstLine) {
    const Bytes crlf = bytes_of("\r\n");
    const Bytes data = frame_data(32);
    // A status word inside the data line ends the reply with no line, and only CR LF ends a line,
    // so a lone CR stays in it.
    const ReplyCase cases[] = {
        {"status line alone", {bytes_of("\r\nOK\r\n")}, 0, ""},
        {"data line then OK",
         {concat({crlf, frame_data(32), crlf, bytes_of("\r\nOK\r\n")})},
         0,
         std::string(data.begin(), data.end())},
        {"OK inside the data", {concat({crlf, bytes_of("abOKcd"), crlf})}, 0, ""},
        {"CR LF cuts the data", {concat({crlf, bytes_of("abc\r\ndef\r\nOK\r\n")})}, 0, "abc"},
        {"ERROR with a number", {bytes_of("\r\nERROR 5\r\n")}, 1, ""},
        {"two leading CR LF", {bytes_of("\r\n\r\nBUSY\r\n")}, 2, ""},
        {"no leading CR LF", {bytes_of("data\r\nOK")}, 0, "data"},
        {"lone CR kept", {bytes_of("a\rb\r\nOK")}, 0, "a\rb"},
        {"O and K in two polls", {bytes_of("\r\nO"), bytes_of("K")}, 0, ""},
    };
    for (const ReplyCase &c : cases) {
        MemoryPort port;
        int at = 0;
        // Each piece becomes readable three polls after the one before it, so every piece after
        // the first needs a new poll.
        for (const Bytes &piece : c.pieces) port.deliver(piece, at += 3);
        // Cleared so that line_len bytes from the start can be compared even when the line is
        // empty.
        uint8_t line[kLineCapacity];
        std::memset(line, 0, sizeof line);
        int line_len = -1;
        int status = -1;
        EXPECT_EQ(printed_by([&] { status = read_reply_of_test(line, &line_len); }), "") << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(line), static_cast<size_t>(line_len)), c.line) << c.what;
    }
}

// The reply is complete at the first poll, even though the closing CR LF comes later, so only one
// status query is made.
TEST(ReadTextReply, CompletesAtTheFirstPollThatBringsAStatusWord) {
    MemoryPort port;
    port.deliver(bytes_of("\r\nOK"));
    port.deliver(bytes_of("\r\n"), 50);
    EXPECT_EQ(read_reply_of_test(nullptr, nullptr), 0);
    EXPECT_EQ(port.status_queries, 1);
}

// With nothing delivered, the whole wait is spent, 1 is returned with the timeout trace, and
// neither output is written.
TEST(ReadTextReply, NoAnswerSpendsTheBudgetAndTouchesNothing) {
    MemoryPort port;
    uint8_t line[kLineCapacity] = {'x'};
    int line_len = 77;
    int status = -1;
    EXPECT_EQ(printed_by([&] { status = read_reply_of_test(line, &line_len); }), kTimeoutTrace);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(line[0], 'x');
    EXPECT_EQ(line_len, 77);
}

TEST(ReadTextReply, OptionalOutputs) {
    {
        MemoryPort port;
        port.deliver(bytes_of("\r\nline\r\nOK\r\n"));
        int line_len = 9;
        // Without a line buffer, the length is still set, to 0.
        EXPECT_EQ(read_reply_of_test(nullptr, &line_len), 0);
        EXPECT_EQ(line_len, 0);
    }
    MemoryPort port;
    port.deliver(bytes_of("\r\nline\r\nOK\r\n"));
    uint8_t line[kLineCapacity] = {};
    // Without a length, the line is still copied; the buffer was zeroed, so the comparison reads
    // it as a C string.
    EXPECT_EQ(read_reply_of_test(line, nullptr), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(line)), "line");
}

}  // namespace
}  // namespace tandor::test
