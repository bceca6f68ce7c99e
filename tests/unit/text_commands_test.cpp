/*
 * Drives the text command exports through MemoryPort. Each test queues an answer with deliver,
 * calls an export, and checks the text written to the port, the result code and any parsed
 * outputs. Result codes follow the answer's status word: 0 for OK and 2 for BUSY. When nothing
 * arrives the code is 1 and kTimeoutTrace is printed. The frame-data parser answers -1 when the
 * data line does not have the shape it needs.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "stdout_capture.h"
#include "memory_port.h"
#include "tandor.h"

namespace tandor::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bare status answer with no data line, used wherever only the command text matters.
const Bytes kOk = bytes_of("\r\nOK\r\n");

TEST(TextCommands, AddressedCommandTexts) {
    struct Case {
        int (*call)(int, int, int);
        std::string name;
    };
    // All eight take three ints, written as signed decimals after "AT+NAME=", separated by commas
    // and ended by CR LF.
    const Case cases[] = {
        {td_light_on, "LTON"},  {td_light_off, "LTOFF"},  {td_flash_on, "FLASHON"},   {td_flash_off, "FLASHOFF"},
        {td_mesh_on, "MESHON"}, {td_mesh_off, "MESHOFF"}, {td_sensor_on, "SENSORON"}, {td_sensor_off, "SENSOROFF"},
    };
    for (const Case &c : cases) {
        MemoryPort port;
        port.deliver(kOk);
        EXPECT_EQ(c.call(1, -2, 300), 0) << c.name;
        EXPECT_EQ(text_of(port.written), "AT+" + c.name + "=1,-2,300\r\n");
    }
}

TEST(TextCommands, LongestAndTypicalTextsGoOutWhole) {
    {
        MemoryPort port;
        port.deliver(kOk);
        // "AT+FLASHON=" (11) plus "255,255,255" (11) plus CR LF gives the 24 bytes checked below.
        EXPECT_EQ(td_flash_on(255, 255, 255), 0);
        EXPECT_EQ(text_of(port.written), "AT+FLASHON=255,255,255\r\n");
        EXPECT_EQ(port.written.size(), 24u);
    }
    MemoryPort port;
    port.deliver(bytes_of("\r\nBUSY\r\n"));
    // Each INT_MIN takes 11 characters, so 13 + 33 + 2 commas + CR LF = 50 bytes, and the BUSY
    // answer gives 2.
    EXPECT_EQ(td_sensor_off(INT_MIN, INT_MIN, INT_MIN), 2);
    EXPECT_EQ(text_of(port.written), "AT+SENSOROFF=-2147483648,-2147483648,-2147483648\r\n");
    EXPECT_EQ(port.written.size(), 50u);
}

TEST(TextCommands, NodeInfoAndNoAnswer) {
    MemoryPort port;
    port.deliver(bytes_of("\r\nINFO\r\nOK\r\n"));
    EXPECT_EQ(td_at_send_get_nodinfo(), 0);
    EXPECT_EQ(text_of(port.written), "AT+SENDGETNODINFO\r\n");

    int result = -1;
    // No answer is queued, so the wait runs out, prints kTimeoutTrace and returns 1.
    EXPECT_EQ(printed_by([&] { result = td_light_on(1, 1, 1); }), kTimeoutTrace);
    EXPECT_EQ(result, 1);
}

// Data bytes count up from 0x80, so none of the first 128 can be CR or LF and end the line early.
Bytes frame_data_answer(size_t data_bytes, const char *status = "OK") {
    Bytes answer = bytes_of("\r\n");
    for (size_t i = 0; i < data_bytes; ++i) answer.push_back(static_cast<uint8_t>(0x80 + i));
    const Bytes tail = bytes_of(std::string("\r\n\r\n") + status + "\r\n");
    answer.insert(answer.end(), tail.begin(), tail.end());
    return answer;
}

TEST(TextCommands, FrameDataLine) {
    MemoryPort port;
    port.deliver(frame_data_answer(40));
    uint8_t line[256] = {};
    int line_len = 0;
    EXPECT_EQ(td_at_get_frm_data(line, &line_len), 0);
    EXPECT_EQ(text_of(port.written), "AT+GETFRMDATA\r\n");
    ASSERT_EQ(line_len, 40);
    EXPECT_EQ(line[0], 0x80);
    EXPECT_EQ(line[39], 0x80 + 39);

    const size_t written = port.written.size();
    // With either output missing, the export returns 0 without writing anything more to the port.
    EXPECT_EQ(td_at_get_frm_data(line, nullptr), 0);
    EXPECT_EQ(td_at_get_frm_data(nullptr, &line_len), 0);
    EXPECT_EQ(port.written.size(), written);
}

TEST(TextCommands, FrameDataFields) {
    MemoryPort port;
    port.deliver(frame_data_answer(32));
    uint16_t value_0 = 0;
    uint8_t byte_5 = 0, byte_6 = 0, byte_18 = 0;
    FrameDataPair pair = {0, 0};
    // Multi-byte fields are little-endian. value_0 is bytes 0-1, 0x81 0x80 read as 0x8180. value_7
    // is bytes 7-10, giving 0x8A898887. byte_18 is 0x80 + 18 = 0x92.
    EXPECT_EQ(td_at_get_frm_parse_data(&value_0, &byte_5, &byte_6, &byte_18, &pair), 0);
    EXPECT_EQ(value_0, 0x8180);
    EXPECT_EQ(byte_5, 0x85);
    EXPECT_EQ(byte_6, 0x86);
    EXPECT_EQ(pair.value_7, 0x8A898887u);
    EXPECT_EQ(pair.byte_11, 0x8B);
    EXPECT_EQ(byte_18, 0x92);

    port.deliver(frame_data_answer(32));
    // All outputs may be null; the answer is still read and 0 returned.
    EXPECT_EQ(td_at_get_frm_parse_data(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(TextCommands, FrameDataRefused) {
    struct Case {
        const char *what;
        Bytes answer;
    };
    Bytes with_crlf = frame_data_answer(32);
    // Index 12 is data offset 10, because the answer starts with CR LF, so the line ends after 10
    // bytes.
    with_crlf[12] = '\r';
    with_crlf[13] = '\n';
    // The data line must be at least 32 bytes, end only at the final CR LF and come with OK;
    // otherwise -1 is returned and the outputs are left as they were.
    const Case cases[] = {
        {"31 bytes", frame_data_answer(31)},
        {"BUSY", frame_data_answer(32, "BUSY")},
        {"CR LF inside", with_crlf},
        {"status line only", kOk},
    };
    for (const Case &c : cases) {
        MemoryPort port;
        port.deliver(c.answer);
        uint16_t value_0 = 7;
        EXPECT_EQ(td_at_get_frm_parse_data(&value_0, nullptr, nullptr, nullptr, nullptr), -1) << c.what;
        EXPECT_EQ(value_0, 7) << c.what;
    }
}

TEST(TextCommands, RawSendThenFetchMatchesTheQuery) {
    MemoryPort port;
    int result = 0;
    // The raw send writes the text unchanged and answers 1, the same value as a completed write in
    // the serial tests.
    EXPECT_EQ(printed_by([&] { result = td_dll_at_send_cmd("AT+GETFRMDATA\r\n"); }), "td_dll_at_send_cmd\r\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(text_of(port.written), "AT+GETFRMDATA\r\n");

    port.deliver(frame_data_answer(33));
    uint8_t line[256] = {};
    int line_len = 0;
    EXPECT_EQ(printed_by([&] { result = td_dll_at_get_resp_buf(line, &line_len); }), "td_dll_at_get_resp_buf\r\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(line_len, 33);
    // Fetching the answer sends nothing, so the port still holds only the 15 bytes of the query.
    EXPECT_EQ(port.written.size(), 15u);
}

TEST(TextCommands, PrintOnlyExports) {
    MemoryPort port;
    int result = 0;
    EXPECT_EQ(printed_by([&] { result = td_dll_at_send_cmd(nullptr); }), "td_dll_at_send_cmd\r\n");
    // A null command text is refused with 20, after the export's name is still printed.
    EXPECT_EQ(result, 20);
    EXPECT_EQ(printed_by([&] { result = td_dll_test(7); }), "tandor dll test ok: 7\r\n");
    // 23 is the length of the printed line "tandor dll test ok: 7\r\n".
    EXPECT_EQ(result, 23);
    EXPECT_TRUE(port.written.empty());
}

}  // namespace
}  // namespace tandor::test
