// Tandor.dll on a COM port, under Wine, against controller-sim. The COM
// ports are symbolic links to the simulators' pseudo-terminals, made by
// scripts/test-windows, which names them in the environment:
//   TANDOR_COM_PORT        short name of an answering simulator (COM5)
//   TANDOR_COM_LONG_PORT   the same simulator at 10 or above (COM12)
//   TANDOR_COM_SILENT_PORT a simulator started with --no-answer
//   TANDOR_COM_UNMAPPED    a COM port that leads nowhere
//   TANDOR_COM_HANGUP_LONG_PORT  a simulator that hangs up at the first request
//   TANDOR_SIM_LOG         the answering simulator's wire log (a Linux path)
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "stdout_capture.h"
#include "tandor.h"
#include "wine_setup.h"

namespace {

using tandor::test::env;
using tandor::test::kTimeoutTrace;

using tandor::test::printed_by;

// Wine shows the Linux file system as drive Z:.
std::string wire_log() {
    std::ifstream file("Z:" + env("TANDOR_SIM_LOG"), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The simulator logs after it has read the request; give it a moment.
bool wire_log_shows(const std::string &line) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (wire_log().find(line) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ComPort : public testing::Test {
protected:
    void SetUp() override {
        port_ = env("TANDOR_COM_PORT");
        if (port_.empty()) GTEST_SKIP() << "TANDOR_COM_PORT not set: run scripts/test-windows";
    }

    // Opens `name`, expecting success and exactly the opening traces.
    void open(const std::string &name, int baud_rate) {
        const std::string out = printed_by([&] { ASSERT_EQ(td_uart_open(name.c_str(), baud_rate), 0); });
        EXPECT_EQ(out, "[td_dll] td_uart_open: " + name + ", " + std::to_string(baud_rate) + "\r\nuart_open ok.\n");
        opened_ = name;
    }

    void TearDown() override {
        if (!opened_.empty()) {
            const std::string out = printed_by([&] { EXPECT_EQ(td_uart_close(opened_.c_str()), 0); });
            EXPECT_EQ(out, "[td_dll] td_uart_close, " + opened_ + "\r\n");
        }
    }

    std::string port_;
    std::string opened_;
};

TEST_F(ComPort, OpeningSetsUpTheLine) {
    open(port_, 9600);
    // Wine lets a second handle in despite the exclusive open; it reads the
    // settings back from the terminal.
    const std::wstring path(port_.begin(), port_.end());
    HANDLE second = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE) << GetLastError();
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(second, &dcb));
    CloseHandle(second);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    // DTR and RTS are not checked: Wine does not apply them to a terminal.
}

TEST_F(ComPort, LongNameOpensThroughTheDeviceNamespace) {
    const std::string long_port = env("TANDOR_COM_LONG_PORT");
    if (long_port.empty()) GTEST_SKIP() << "TANDOR_COM_LONG_PORT not set";
    open(long_port, 115200);
    int distance = 0;
    EXPECT_EQ(rc_dist_get_ex(&distance), 0);
}

TEST_F(ComPort, AcknowledgedSetsAndReads) {
    open(port_, 115200);
    const std::string out = printed_by([] {
        EXPECT_EQ(rc_dist_set(5), 0);
        EXPECT_EQ(rc_dist_get(), 5);
        EXPECT_EQ(rc_lot_set(1234), 0);
        EXPECT_EQ(rc_lot_get(), 1234);
    });
    EXPECT_EQ(out,
              "rc_dist_set: 5\r\nrc_dist_get\r\nrc_lot_set: 1234\r\n"
              "rc_lot_get, para1=210, para2=4, val=1234\r\n");
    EXPECT_TRUE(wire_log_shows("RX 55 5A 03 02 05 B9\n"));
}

TEST_F(ComPort, UnacknowledgedCommandReturnsWhenWritten) {
    open(port_, 9600);
    const std::string out = printed_by([] { EXPECT_EQ(rc_light_on(), 1); });
    EXPECT_EQ(out, "rc_light_on\r\n");
    EXPECT_TRUE(wire_log_shows("RX 55 5A 03 0A 01 BD\n"));
}

TEST_F(ComPort, TextCommandDeliversTheDataLine) {
    open(port_, 115200);
    uint8_t line[256] = {};
    int length = -1;
    printed_by([&] { EXPECT_EQ(td_at_get_frm_data(line, &length), 0); });
    ASSERT_EQ(length, 32);
    const uint8_t head[] = {0x34, 0x12, 0x00, 0x03, 0x04, 0xA5, 0x5A, 0x78, 0x56, 0x34, 0x12, 0x9C};
    EXPECT_EQ(std::string(line, line + sizeof head), std::string(head, head + sizeof head));

    uint16_t value_0 = 0;
    uint8_t byte_5 = 0, byte_6 = 0, byte_18 = 0;
    FrameDataPair pair = {};
    printed_by([&] { EXPECT_EQ(td_at_get_frm_parse_data(&value_0, &byte_5, &byte_6, &byte_18, &pair), 0); });
    EXPECT_EQ(value_0, 0x1234);
    EXPECT_EQ(byte_5, 0xA5);
    EXPECT_EQ(byte_6, 0x5A);
    EXPECT_EQ(byte_18, 0xE7);
    EXPECT_EQ(pair.value_7, 0x12345678u);
    EXPECT_EQ(pair.byte_11, 0x9C);
}

TEST_F(ComPort, ControllerThatNeverAnswersSpendsThePollBudget) {
    const std::string silent = env("TANDOR_COM_SILENT_PORT");
    if (silent.empty()) GTEST_SKIP() << "TANDOR_COM_SILENT_PORT not set";
    open(silent, 9600);
    const std::string out = printed_by([] { EXPECT_EQ(rc_dist_get(), 1); });
    EXPECT_EQ(out, std::string("rc_dist_get\r\n") + kTimeoutTrace);
}

TEST(ComPortFailure, UnmappedPortTracesTheWindowsErrorCode) {
    const std::string unmapped = env("TANDOR_COM_UNMAPPED");
    if (unmapped.empty()) GTEST_SKIP() << "TANDOR_COM_UNMAPPED not set";
    const std::string out = printed_by([&] { EXPECT_EQ(td_uart_open(unmapped.c_str(), 9600), -1); });
    EXPECT_EQ(out, "[td_dll] td_uart_open: " + unmapped +
                       ", 9600\r\nopen_port fail: 2\r\nopen comport fail\nuart_open fail.\n");
}

// Names that the COM rule turns into paths that do not exist: "COM" and "COMcom4".
// An empty name has a code of its own: no port name given.
TEST(ComPortFailure, EmptyAndLowerCaseNamesFailToOpen) {
    for (const auto &[name, code] : {std::pair<std::string, int>{"", ERROR_INVALID_ADDRESS}, {"com4", 2}}) {
        const std::string out = printed_by([&] { EXPECT_EQ(td_uart_open(name.c_str(), 9600), -1); });
        EXPECT_EQ(out, "[td_dll] td_uart_open: " + name + ", 9600\r\nopen_port fail: " + std::to_string(code) +
                           "\r\nopen comport fail\nuart_open fail.\n");
    }
}

TEST(ComPortFailure, ClosedPortFailsWithInvalidHandle) {
    printed_by([] { td_uart_close(""); });
    std::string out = printed_by([] { EXPECT_EQ(rc_light_on(), static_cast<int>(ERROR_INVALID_HANDLE)); });
    EXPECT_EQ(out, "rc_light_on\r\n");
    printed_by([] { EXPECT_EQ(td_dll_at_send_cmd("AT\r\n"), static_cast<int>(ERROR_INVALID_HANDLE)); });
    out = printed_by([] { EXPECT_EQ(rc_dist_get(), 1); });
    EXPECT_EQ(out, std::string("rc_dist_get\r\n") + kTimeoutTrace);
}

// A line that hangs up while a reader waits: the reader ends by its budget as
// always, without waiting out its deadline, and later writes fail at once
// with the error that the device went away with. Under Wine that is
// ERROR_NOT_READY when the status query notices first, ERROR_BROKEN_PIPE
// when the waiting read does.
TEST_F(ComPort, LineThatHangsUpFailsWithItsError) {
    const std::string hangup = env("TANDOR_COM_HANGUP_LONG_PORT");
    if (hangup.empty()) GTEST_SKIP() << "TANDOR_COM_HANGUP_LONG_PORT not set";
    open(hangup, 9600);
    int result = 0;
    std::string out = printed_by([&] { result = rc_dist_get(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, std::string("rc_dist_get\r\n") + kTimeoutTrace);

    int text_error = 0;
    printed_by([&] { text_error = td_dll_at_send_cmd("AT\r\n"); });
    EXPECT_TRUE(text_error == ERROR_NOT_READY || text_error == ERROR_BROKEN_PIPE) << text_error;
    int switch_error = 0;
    out = printed_by([&] { switch_error = rc_light_on(); });
    EXPECT_EQ(out, "rc_light_on\r\n");
    EXPECT_EQ(switch_error, text_error);
}

}  // namespace
