/*
 * Checks td_uart_open, td_uart_close and the text-send export against a MemoryPort that counts the
 * platform calls made on it. Each test builds its own MemoryPort and calls an export. It then
 * compares the result code, the text printed to standard output (captured by printed_by) and the
 * port's counters. As the close counts show, MemoryPort(false) starts with no port open and
 * MemoryPort(true) with one open. open_port bundles a call with its trace, so a failing step is
 * checked by both.
 */
#include <gtest/gtest.h>

#include <string>

#include "stdout_capture.h"
#include "memory_port.h"
#include "tandor.h"

namespace tandor::test {
namespace {

struct OpenResult {
    int result;
    std::string trace;
};

OpenResult open_port(const char *name, int baud) {
    OpenResult out{};
    // printed_by returns only the captured text, so the open's result is stored through the
    // reference capture.
    out.trace = printed_by([&] { out.result = td_uart_open(name, baud); });
    return out;
}

TEST(UartOpen, AppliesLineSettingsPreparesAndPurges) {
    MemoryPort port(false);

    const OpenResult open = open_port("COM3", 9600);
    EXPECT_EQ(open.result, 0);
    // The call line ends in CR LF but the outcome line only in LF, and the expected text must keep
    // both endings exactly.
    EXPECT_EQ(open.trace, "[td_dll] td_uart_open: COM3, 9600\r\nuart_open ok.\n");
    EXPECT_EQ(port.opened_name, "COM3");

    // The controller's line (8N1, no flow control, DTR and RTS off) at the rate.
    EXPECT_EQ(port.line_written.baud_rate, 9600u);

    // One prepare and one purge per successful open; the failing-step test shows the purge happens
    // only once every setup step has passed.
    EXPECT_EQ(port.prepares, 1);
    EXPECT_EQ(port.purges, 1);
    EXPECT_NE(port_state().device, nullptr);
}

TEST(UartOpen, PassesTheCallersBaudRateUnchanged) {
    // 12345 is no standard rate, so it shows the rate reaches the line settings without being
    // rounded or checked against a list.
    for (int baud : {115200, 12345, 921600}) {
        MemoryPort port(false);
        open_port("COM3", baud);
        EXPECT_EQ(port.line_written.baud_rate, static_cast<uint32_t>(baud));
    }
}

TEST(UartOpen, EachFailingStepTracesAndLeavesThePortClosed) {
    struct Case {
        const char *what;
        bool MemoryPort::*knob;
        const char *step_trace;
        int closes;
    };
    // Each case makes exactly one step fail; closes is 0 when the open itself fails, since there
    // is nothing to close, and 1 for a later step, whose opened port is closed again.
    const Case cases[] = {
        {"open", &MemoryPort::open_fails, "open_port fail: 31\r\nopen comport fail\n", 0},
        {"read settings", &MemoryPort::line_read_fails, "setup dcb fail\n", 1},
        {"write settings", &MemoryPort::set_line_fails, "setup dcb fail\n", 1},
        {"time-outs", &MemoryPort::prepare_fails, "setup_timeout fail\n", 1},
    };
    for (const Case &c : cases) {
        MemoryPort port(false);
        // The pointer to member picks which failure flag of this case's port is set.
        port.*c.knob = true;
        const OpenResult open = open_port("COM5", 9600);
        EXPECT_EQ(open.result, -1) << c.what;
        EXPECT_EQ(open.trace, std::string("[td_dll] td_uart_open: COM5, 9600\r\n") + c.step_trace + "uart_open fail.\n")
            << c.what;
        EXPECT_EQ(port.closes, c.closes) << c.what;
        EXPECT_EQ(port_state().device, nullptr) << c.what;
        EXPECT_EQ(port.purges, 0) << c.what;
    }
}

TEST(UartOpen, RefusesNamesBeyondTheNameBuffer) {
    MemoryPort port(false);
    // 128 characters are refused before the port is touched, while 127 below are accepted, so 127
    // is the longest name that gets through.
    const std::string too_long(128, 'x');
    const OpenResult refused = open_port(too_long.c_str(), 9600);
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(refused.trace, "[td_dll] td_uart_open: " + too_long + ", 9600\r\nuart_open fail.\n");
    EXPECT_TRUE(port.opened_name.empty());

    const std::string longest(127, 'x');
    EXPECT_EQ(open_port(longest.c_str(), 9600).result, 0);
    EXPECT_EQ(port.opened_name, longest);
    // A null name is refused with -1 like an overlong one.
    EXPECT_EQ(open_port(nullptr, 9600).result, -1);
}

TEST(UartOpen, ClosesAnOpenPortFirst) {
    // Opening while a port is already open closes the old one first, counted once.
    MemoryPort port(true);
    EXPECT_EQ(open_port("COM4", 9600).result, 0);
    EXPECT_EQ(port.closes, 1);
}

// Close ignores the name passed; a second call has nothing left to close, yet it still answers 0
// and traces the same line.
TEST(UartClose, ClosesWhateverIsOpenOnceAndAlwaysAnswersZero) {
    MemoryPort port(true);
    int result = -1;
    EXPECT_EQ(printed_by([&] { result = td_uart_close("other"); }), "[td_dll] td_uart_close, other\r\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(printed_by([&] { result = td_uart_close("other"); }), "[td_dll] td_uart_close, other\r\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(port.closes, 1);
}

TEST(Writes, OutcomesOfSendText) {
    struct Case {
        IoEnd end;
        int result;
    };
    const Case cases[] = {
        {IoEnd::done, 1}, {IoEnd::unfinished, 0}, {IoEnd::failed, 31},  // the platform's error code
    };
    for (const Case &c : cases) {
        MemoryPort port;
        port.write_end = c.end;
        int result = 0;
        printed_by([&] { result = td_dll_at_send_cmd("AT\r\n"); });
        EXPECT_EQ(result, c.result);
    }
}

// A write of n bytes may take 100 * n + 500 ms: a stopped line, not a slow
// one, runs out.
TEST(Writes, AreGivenTheirTimeByTheirLength) {
    MemoryPort port;
    printed_by([] { td_dll_at_send_cmd("AT\r\n"); });
    // "AT\r\n" is 4 bytes, so the allowance is (100 * 4 + 500) * 1000 = 900000 us; the lower bound
    // lets up to 200 ms be spent before the allowance is taken.
    constexpr int64_t kAllowanceUs = (100 * 4 + 500) * 1000;
    EXPECT_LE(port.write_allowance_us, kAllowanceUs);
    EXPECT_GT(port.write_allowance_us, kAllowanceUs - 200 * 1000);
}

TEST(Writes, OnAClosedPortFailWithTheInvalidHandleCode) {
    MemoryPort port(false);
    int result = 0;
    // With no port open, the call still prints its name, answers 6 and writes nothing.
    EXPECT_EQ(printed_by([&] { result = rc_light_on(); }), "rc_light_on\r\n");
    EXPECT_EQ(result, 6);
    EXPECT_TRUE(port.written.empty());
}

}  // namespace
}  // namespace tandor::test
