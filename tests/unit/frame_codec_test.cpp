/*
 * Tests the binary register-frame layer: computing a frame's checksum, writing a request frame,
 * and decoding a reply frame from bytes that arrive over successive status queries of a
 * MemoryPort. A request goes out as 0x55 0x5A, while a reply is found by 0x55 followed by 0xA5, so
 * an echo of a request is never taken as a reply. Each decode case installs a fresh MemoryPort and
 * schedules its arrivals. It then calls expect_answer before read_frame_reply or wait_ack, with
 * output captured by printed_by. WaitAck also checks the verdict that td_last_exchange reports
 * afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "stdout_capture.h"
#include "exchange.h"
#include "frame_exchange.h"
#include "memory_port.h"
#include "tandor.h"

namespace tandor::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a request with the given LEN and command and leaves the checksum at 0 for the caller.
// Data may hold more bytes than LEN covers, to show that the extra bytes are neither summed nor
// sent.
RegisterFrame request(uint8_t len, uint8_t cmd, Bytes data) {
    RegisterFrame frame{};
    frame.sync = kFrameSync;
    frame.dir = kDirRequest;
    frame.len = len;
    frame.cmd = cmd;
    for (size_t i = 0; i < data.size(); ++i) frame.data[i] = data[i];
    return frame;
}

// LEN 2 with command 0x03 sums 0x55+0x5A+0x02+0x03 = 0xB4; only LEN - 2 data bytes join the sum.
TEST(FrameChecksum, SumsEveryByteBeforeItModulo256) {
    EXPECT_EQ(frame_checksum(request(2, 0x03, {})), 0xB4);
    EXPECT_EQ(frame_checksum(request(3, 0x0A, {0x01})), 0xBD);
    EXPECT_EQ(frame_checksum(request(3, 0xD1, {0x01})), 0x84);        // 0x184 wraps
    EXPECT_EQ(frame_checksum(request(3, 0x03, {0x01, 0xFF})), 0xB6);  // bytes past LEN do not count
}

// A frame goes out as LEN + 3 bytes: sync, direction, LEN, command, LEN - 2 data bytes and the
// checksum. The two frames written back to back take 5 and 7 bytes, with 0x77 and 0x99 left out.
TEST(SendFrame, WritesLenPlusThreeBytesWithTheChecksumBehindTheData) {
    MemoryPort port;
    RegisterFrame short_frame = request(2, 0x03, {0x77, 0x77});  // stray record bytes are not sent
    short_frame.checksum = 0xB4;
    EXPECT_EQ(send_unanswered_frame(default_port(), short_frame), 1);
    RegisterFrame long_frame = request(4, 0x04, {0x2C, 0x01, 0x99});
    long_frame.checksum = 0xE4;
    send_unanswered_frame(default_port(), long_frame);
    EXPECT_EQ(port.written, (Bytes{0x55, 0x5A, 0x02, 0x03, 0xB4, 0x55, 0x5A, 0x04, 0x04, 0x2C, 0x01, 0xE4}));
}

// Bytes that become readable at the status query numbered at_query, counting from 0, or at any
// later one.
struct Arrival {
    int at_query;
    Bytes bytes;
};

// len through checksum are the expected reply fields, checked only when result is 0; data0 and
// data10 are data[0] and data[10].
struct DecodeCase {
    const char *what;
    std::vector<Arrival> arrivals;
    int min_len;
    int result;
    uint8_t len, cmd, data0, data10, checksum;
};

// count copies of value followed by tail, used to place a header at a chosen offset.
Bytes repeat(size_t count, uint8_t value, Bytes tail) {
    Bytes bytes(count, value);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(ReadFrameReply, DecodesTheFirstReplyFrame) {
    // A LEN 16 reply: header, command 0x07, data bytes 1 to 14, then checksum 0xCC at offset 18 =
    // LEN + 2.
    Bytes len16 = {0x55, 0xA5, 16, 0x07};
    for (uint8_t i = 1; i <= 14; ++i) len16.push_back(i);
    len16.push_back(0xCC);
    // A result of 1 means no frame was taken. A header at offset 127 is found, but one at 128 is
    // not. LEN 2 needs a sixth byte because min_len is 6. LEN 0 still takes the byte after the
    // command as its checksum. A LEN of 0xFF fails with 256 bytes delivered.
    const DecodeCase cases[] = {
        {"whole", {{0, {0x55, 0xA5, 0x03, 0x03, 0x07, 0xAF}}}, 6, 0, 3, 0x03, 7, 0, 0xAF},
        {"stray bytes, then the rest",
         {{0, {0xAA, 0xBB, 0x55, 0xA5, 0x03, 0x03}}, {5, {0x07, 0xAF}}},
         6,
         0,
         3,
         0x03,
         7,
         0,
         0xAF},
        {"two frames",
         {{0, {0x55, 0xA5, 0x03, 0x03, 0x07, 0xAF, 0x55, 0xA5, 0x03, 0x03, 0x09, 0xB1}}},
         6,
         0,
         3,
         0x03,
         7,
         0,
         0xAF},
        {"wrong checksum, other command", {{0, {0x55, 0xA5, 0x03, 0x09, 0x05, 0x00}}}, 6, 0, 3, 0x09, 5, 0, 0x00},
        {"LEN 2 waits for min_len", {{0, {0x55, 0xA5, 0x02, 0x03, 0xA7}}, {4, {0xEE}}}, 6, 0, 2, 0x03, 0, 0, 0xA7},
        {"LEN 0", {{0, {0x55, 0xA5, 0x00, 0x07, 0x33, 0x44}}}, 6, 0, 0, 0x07, 0, 0, 0x33},
        {"LEN 16 keeps 11 data bytes", {{0, len16}}, 6, 0, 16, 0x07, 1, 11, 0xCC},
        {"header at 127", {{0, repeat(127, 0, {0x55, 0xA5, 0x03, 0x03, 0x07, 0xAF})}}, 6, 0, 3, 0x03, 7, 0, 0xAF},
        {"header at 128", {{0, repeat(128, 0, {0x55, 0xA5, 0x03, 0x03, 0x07, 0xAF})}}, 6, 1, 0, 0, 0, 0, 0},
        {"LEN 2 alone", {{0, {0x55, 0xA5, 0x02, 0x03, 0xA7}}}, 6, 1, 0, 0, 0, 0, 0},
        {"an echo of the request", {{0, {0x55, 0x5A, 0x02, 0x03, 0xB4, 0x00}}}, 6, 1, 0, 0, 0, 0, 0},
        {"frame longer than the buffer", {{0, {0x55, 0xA5, 0xFF, 0x03}}, {2, Bytes(252, 1)}}, 6, 1, 0, 0, 0, 0, 0},
    };
    for (const DecodeCase &c : cases) {
        MemoryPort port;
        for (const Arrival &a : c.arrivals) port.deliver(a.bytes, a.at_query);
        // Zeroed so that a failed read can be shown to leave sync at 0.
        RegisterFrame reply{};
        int result = -1;
        printed_by([&] {
            // Called before every read here, with the same command that read_frame_reply is given.
            expect_answer(default_port(), 0x03);
            result = read_frame_reply(default_port(), reply, c.min_len, 0x03, 1);
        });
        EXPECT_EQ(result, c.result) << c.what;
        // A failed decode must write no part of reply.
        if (c.result != 0) {
            EXPECT_EQ(reply.sync, 0) << c.what << ": untouched";
            continue;
        }
        EXPECT_EQ(reply.sync, 0x55) << c.what;
        EXPECT_EQ(reply.dir, 0xA5) << c.what;
        EXPECT_EQ(reply.len, c.len) << c.what;
        EXPECT_EQ(reply.cmd, c.cmd) << c.what;
        EXPECT_EQ(reply.data[0], c.data0) << c.what;
        EXPECT_EQ(reply.data[10], c.data10) << c.what;
        EXPECT_EQ(reply.checksum, c.checksum) << c.what;
    }
}

// A read that hangs leaves 55 A5 patterns in the buffer past the bytes it delivered. Decoding must
// use only the bytes actually held and find the real header that arrives at query 9, whose data
// byte is 7.
TEST(ReadFrameReply, IgnoresStaleBytesBehindWhatIsHeld) {
    MemoryPort port;
    port.deliver({0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    port.pend_read(1, false);  // scribbles 55 A5 ... behind the held bytes
    port.deliver({0x07, 0x08, 0x09, 0x0A}, 3);
    port.deliver({0x00}, 6);  // held bytes end before a stale 55 A5
    port.deliver({0x55, 0xA5, 0x03, 0x03, 0x07, 0xAF}, 9);
    RegisterFrame reply{};
    int result = -1;
    EXPECT_EQ(printed_by([&] {
                  expect_answer(default_port(), 0x03);
                  result = read_frame_reply(default_port(), reply, 6, 0x03, 1);
              }),
              "uart_read_buf: wait io pending\r\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reply.cmd, 0x03);
    EXPECT_EQ(reply.data[0], 7);
}

// The result counts four bytes of any kind; the verdict wants a whole reply
// frame of the set's command with a right checksum, whatever its data
// bytes, wherever it comes.
TEST(WaitAck, CountsFourBytesAndChecksTheFrame) {
    // trace is the exact text wait_ack must print; it is empty whenever four bytes arrive in time.
    struct Case {
        const char *what;
        std::vector<Arrival> arrivals;
        int result;
        int verdict;
        const char *trace;
    };
    // 0x55+0xA5+0x03+0x02+0x00 = 0x1FF, so the right checksum is 0xFF.
    const Bytes ack = {0x55, 0xA5, 0x03, 0x02, 0x00, 0xFF};
    // The frames with no data byte and with two data bytes sum to 0xFE and 0x101, that is 0x01,
    // and both count as answered, so LEN need not be 3; LEN 0x0E does not.
    const Case cases[] = {
        {"the acknowledgement", {{0, ack}}, 0, TD_EXCHANGE_ANSWERED, ""},
        {"in pieces", {{0, {0x55, 0xA5}}, {3, {0x03, 0x02, 0x00}}, {5, {0xFF}}}, 0, TD_EXCHANGE_ANSWERED, ""},
        {"behind stray bytes", {{0, {0x01, 0x55, 0x55}}, {2, ack}}, 0, TD_EXCHANGE_ANSWERED, ""},
        {"nothing", {}, 1, TD_EXCHANGE_NO_ANSWER, kTimeoutTrace},
        {"three bytes", {{0, {0x55, 0x5A, 0x03}}}, 1, TD_EXCHANGE_BAD_ANSWER, kTimeoutTrace},
        {"four bytes of a frame", {{0, {0x55, 0xA5, 0x03, 0x02}}}, 0, TD_EXCHANGE_BAD_ANSWER, ""},
        {"six zeros", {{0, {0, 0, 0, 0, 0, 0}}}, 0, TD_EXCHANGE_BAD_ANSWER, ""},
        {"wrong checksum", {{0, {0x55, 0xA5, 0x03, 0x02, 0x00, 0x00}}}, 0, TD_EXCHANGE_BAD_ANSWER, ""},
        {"another command", {{0, {0x55, 0xA5, 0x03, 0x04, 0x00, 0x01}}}, 0, TD_EXCHANGE_BAD_ANSWER, ""},
        {"no data byte", {{0, {0x55, 0xA5, 0x02, 0x02, 0xFE}}}, 0, TD_EXCHANGE_ANSWERED, ""},
        {"two data bytes", {{0, {0x55, 0xA5, 0x04, 0x02, 0x01, 0x00, 0x01}}}, 0, TD_EXCHANGE_ANSWERED, ""},
        {"a length beyond any reply", {{0, {0x55, 0xA5, 0x0E, 0x02, 0x00, 0x00}}}, 0, TD_EXCHANGE_BAD_ANSWER, ""},
    };
    for (const Case &c : cases) {
        MemoryPort port;
        for (const Arrival &a : c.arrivals) port.deliver(a.bytes, a.at_query);
        int result = -1;
        // Both the trace and the result are checked, since the timeout trace appears only when
        // fewer than four bytes came.
        EXPECT_EQ(printed_by([&] {
                      expect_answer(default_port(), 0x02);
                      result = wait_ack(default_port(), 0x02);
                  }),
                  c.trace)
            << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(td_last_exchange(), c.verdict) << c.what;
    }
}

}  // namespace
}  // namespace tandor::test
