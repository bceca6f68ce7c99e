// The checked frame-data query: only a line of frame data, framed and
// followed by "OK", is the answer; what comes ahead of it is skipped, and
// anything else is a damaged answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_port.h"
#include "reply_bytes.h"
#include "stdout_capture.h"
#include "tandor.h"

namespace tandor::test {
namespace {

// Concatenates parts in order.
Bytes join(std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Frame data as the controller sends it: value_0 0x1234, byte_5 0xA5,
// byte_6 0x5A, value_7 0x12345678, byte_11 0x9C, byte_18 0xE7.
Bytes frame_data(size_t length = 32) {
    // Little-endian fields at fixed offsets: bytes 0-1 give value_0 0x1234, and bytes 7-10 give
    // value_7 0x12345678.
    Bytes data = {0x34, 0x12, 0x00, 0x03, 0x04, 0xA5, 0x5A, 0x78, 0x56, 0x34,
                  0x12, 0x9C, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xE7};
    // Pads with 0x80, 0x81 and onward up to length; resize trims the fixed prefix when length is
    // below its 19 bytes.
    for (uint8_t b = 0x80; data.size() < length; ++b) data.push_back(b);
    data.resize(length);
    return data;
}

// The whole answer: CR LF, the data line, CR LF, then a blank line and OK.
Bytes answer(const Bytes &data) { return join({text("\r\n"), data, text("\r\n\r\nOK\r\n")}); }

// Bytes cycle through 0x80 to 0xFE, so a flood never holds CR, LF or the letters of OK.
Bytes flood(size_t count) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(0x80 + i % 0x7F));
    return bytes;
}

// The bytes become readable at the status query numbered at_query or at any later one.
struct Arrival {
    int at_query;
    Bytes bytes;
};

struct FrameCase {
    const char *what;
    std::vector<Arrival> arrivals;
    int result;
    int verdict;
};

// 32 and 40 data bytes are accepted, but 31 are not. A status word alone returns -1 yet counts as
// answered, while a 300-byte flood is a damaged answer. Data holding OK, or followed by BUSY, is
// rejected.
TEST(FrameDataChecked, TakesOnlyFrameData) {
    const Bytes data = answer(frame_data());
    const FrameCase cases[] = {
        {"frame data", {{0, data}}, 0, TD_EXCHANGE_ANSWERED},
        {"in pieces",
         {{0, Bytes(data.begin(), data.begin() + 20)}, {3, Bytes(data.begin() + 20, data.end())}},
         0,
         TD_EXCHANGE_ANSWERED},
        {"a longer line", {{0, answer(frame_data(40))}}, 0, TD_EXCHANGE_ANSWERED},
        {"behind stray bytes", {{0, join({{0x01, 0x02}, data})}}, 0, TD_EXCHANGE_ANSWERED},
        {"behind a flood of 40", {{0, flood(40)}, {2, data}}, 0, TD_EXCHANGE_ANSWERED},
        {"behind a flood of 250", {{0, join({flood(250), data})}}, 0, TD_EXCHANGE_ANSWERED},
        {"behind an answer cut short", {{0, join({text("\r\n\x01\x02"), data})}}, 0, TD_EXCHANGE_ANSWERED},
        {"a status word alone", {{0, text("\r\nERROR\r\n")}}, -1, TD_EXCHANGE_ANSWERED},
        {"OK alone", {{0, text("\r\n\r\nOK\r\n")}}, -1, TD_EXCHANGE_ANSWERED},
        {"31 bytes", {{0, answer(frame_data(31))}}, -1, TD_EXCHANGE_BAD_ANSWER},
        {"data holding OK",
         {{0, answer(join({frame_data(20), text("OK"), frame_data(20)}))}},
         -1,
         TD_EXCHANGE_BAD_ANSWER},
        {"a flood, then ERROR", {{0, join({flood(40), text("\r\nERROR\r\n")})}}, -1, TD_EXCHANGE_BAD_ANSWER},
        {"frame data without OK",
         {{0, join({text("\r\n"), frame_data(), text("\r\n\r\nBUSY\r\n")})}},
         -1,
         TD_EXCHANGE_BAD_ANSWER},
        {"a flood only", {{0, flood(300)}}, -1, TD_EXCHANGE_BAD_ANSWER},
        {"nothing", {}, -1, TD_EXCHANGE_NO_ANSWER},
    };
    for (const FrameCase &c : cases) {
        MemoryPort port;
        port.queue_now({'\r', '\n'});  // left from an earlier answer: dropped before the request
        for (const Arrival &a : c.arrivals) port.deliver(a.bytes, a.at_query);
        // Every output starts at 7 so the checks below can show that a rejected answer writes none
        // of them.
        uint16_t value_0 = 7;
        uint8_t byte_5 = 7, byte_6 = 7, byte_18 = 7;
        FrameDataPair pair = {7, 7};
        int result = -12345;
        printed_by([&] { result = td_at_get_frm_parse_data_ex(&value_0, &byte_5, &byte_6, &byte_18, &pair); });
        // Each case must send exactly this one command line.
        EXPECT_EQ(port.written, text("AT+GETFRMDATA\r\n")) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(td_last_exchange(), c.verdict) << c.what;
        const bool taken = c.result == 0;
        EXPECT_EQ(value_0, taken ? 0x1234 : 7) << c.what;
        EXPECT_EQ(byte_5, taken ? 0xA5 : 7) << c.what;
        EXPECT_EQ(byte_6, taken ? 0x5A : 7) << c.what;
        EXPECT_EQ(pair.value_7, taken ? 0x12345678u : 7u) << c.what;
        EXPECT_EQ(pair.byte_11, taken ? 0x9C : 7) << c.what;
        EXPECT_EQ(byte_18, taken ? 0xE7 : 7) << c.what;
    }
}

// Every output pointer may be null; the answer is still read and the call returns 0.
TEST(FrameDataChecked, OutputsAreOptional) {
    MemoryPort port;
    port.deliver(answer(frame_data()));
    EXPECT_EQ(td_at_get_frm_parse_data_ex(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace tandor::test
