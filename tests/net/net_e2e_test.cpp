// The library on ports behind a serial device server: Debian's ser2net
// serving controller-sim through raw TCP and Telnet COM port accepters, and
// the tests' own fault server for what ser2net will not do on request.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fault_server.h"
#include "ser2net_process.h"
#include "simulator_process.h"
#include "stdout_capture.h"
#include "tandor.h"

namespace tandor::test {
namespace {

constexpr int kLogWaitMs = 5000;
constexpr int kLossWaitMs = 3000;

std::string open_trace(const std::string &url) { return "[td_dll] td_uart_open: " + url + ", 9600\r\n"; }

// A simulator behind ser2net, the port open on it.
class ServedPort {
public:
    explicit ServedPort(bool telnet, std::vector<std::string> sim_args = {})
        : sim(std::move(sim_args)), server({{sim.port_path(), telnet}}), url(server.url(0)) {
        const Traced open = traced([&] { return td_uart_open(url.c_str(), 9600); });
        EXPECT_EQ(open.result, 0) << url;
        EXPECT_EQ(open.trace, open_trace(url) + "uart_open ok.\n");
    }
    ~ServedPort() {
        traced([&] { return td_uart_close(url.c_str()); });
    }

    SimulatorProcess sim;
    Ser2netProcess server;
    std::string url;
};

int checked(int (*getter)(int *), int *value) {
    return traced([&] { return getter(value); }).result;
}

TEST(NetworkPort, ServesEveryKindOfExchangeThroughSer2net) {
    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        ServedPort port(telnet);
        int value = -1;
        EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_OK);
        EXPECT_EQ(value, 8);
        EXPECT_EQ(checked(rc_lot_get_ex, &value), TD_GET_OK);
        EXPECT_EQ(value, 300);
        EXPECT_EQ(traced([] { return rc_dist_set(5); }).result, 0);
        EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_OK);
        EXPECT_EQ(value, 5);
        EXPECT_EQ(traced([] { return td_light_on(1, 2, 3); }).result, 0);
        // 0xFF both ways: the request carries FF FF, and so does the reply.
        EXPECT_EQ(traced([] { return rc_lux_set(65535); }).result, 0);
        EXPECT_EQ(checked(rc_lux_get_ex, &value), TD_GET_OK);
        EXPECT_EQ(value, 65535);
        EXPECT_EQ(traced([] { return rc_lux_get(); }).result, 65535);
        EXPECT_TRUE(port.sim.wait_for_log("RX 55 5A 04 06 FF FF B7", kLogWaitMs)) << port.sim.wire_log();
        EXPECT_TRUE(port.sim.wait_for_log("TX 55 A5 04 07 FF FF 03", kLogWaitMs)) << port.sim.wire_log();
        int error = -1;
        EXPECT_EQ(td_uart_state(&error), TD_PORT_OPEN);
        EXPECT_EQ(error, 0);
    }
}

TEST(NetworkPort, AServerThatStopsIsALostPort) {
    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        ServedPort port(telnet);
        int value = -1;
        EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_OK);
        port.server.stop();
        int state = TD_PORT_OPEN;
        int error = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLossWaitMs);
        while ((state = td_uart_state(&error)) == TD_PORT_OPEN && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(state, TD_PORT_LOST);
        EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_NO_ANSWER);
        EXPECT_EQ(td_uart_state(&error), TD_PORT_LOST);
        EXPECT_NE(error, 0);
        EXPECT_EQ(traced([] { return rc_dist_set(5); }).result, 1);
    }
}

// A controller that answers 1.6 s late, after the reader gave up: the next
// read never takes the late answer (register 0x10's) for its own.
TEST(NetworkPort, ALateAnswerIsNotTakenForTheNextRequests) {
    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        ServedPort port(telnet, {"--delay", "1600"});
        int value = -1;
        EXPECT_EQ(traced([&] { return rc_reg_r_ex(0x10, &value); }).result, TD_GET_NO_ANSWER);
        value = -1;
        if (traced([&] { return rc_reg_r_ex(0x20, &value); }).result == TD_GET_OK) {
            EXPECT_EQ(value, 0);
        }
    }
}

// Each failed open names its step in the trace and its reason in the code.
TEST(NetworkPort, AnOpenThatFailsSaysWhy) {
    FaultServer silent(Fault::never_negotiates);
    FaultServer refusing(Fault::refuses_com_port);
    FaultServer odd_baud(Fault::refuses_baud_rate);
    const std::string closed_port = "socket://127.0.0.1:" + std::to_string(free_port());
    struct Case {
        std::string url;
        int error;
        const char *step_trace;
    } const cases[] = {
        {closed_port, ECONNREFUSED, "open_port fail: 111\r\nopen comport fail\n"},
        {"socket://127.0.0.1", EDESTADDRREQ, "open_port fail: 89\r\nopen comport fail\n"},
        {"socket://127.0.0.1:99999", EDOM, "open_port fail: 33\r\nopen comport fail\n"},
        {"rfc2217://[::1:80", EADDRNOTAVAIL, "open_port fail: 99\r\nopen comport fail\n"},
        {"foo://lamp:7000", ESOCKTNOSUPPORT, "open_port fail: 94\r\nopen comport fail\n"},
        // A raw port (or a server that never takes up the option) named as rfc2217://.
        {silent.url(), ETIME, "open_port fail: 62\r\nopen comport fail\n"},
        {refusing.url(), EPROTONOSUPPORT, "open_port fail: 93\r\nopen comport fail\n"},
        {odd_baud.url(), EINVAL, "setup dcb fail\n"},
    };
    for (const Case &c : cases) {
        const Traced open = traced([&] { return td_uart_open(c.url.c_str(), 9600); });
        EXPECT_EQ(open.result, -1) << c.url;
        EXPECT_EQ(open.trace, open_trace(c.url) + c.step_trace + "uart_open fail.\n");
        int error = 0;
        EXPECT_EQ(td_uart_state(&error), TD_PORT_CLOSED) << c.url;
        EXPECT_EQ(error, c.error) << c.url;
    }
}

TEST(NetworkPort, TelnetCommandsBetweenReplyBytesStayOutOfTheReply) {
    FaultServer server(Fault::commands_between_bytes);
    ASSERT_EQ(traced([&] { return td_uart_open(server.url().c_str(), 9600); }).result, 0);
    int value = -1;
    EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_OK);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(checked(rc_lux_get_ex, &value), TD_GET_OK);
    EXPECT_EQ(value, 65535);
    EXPECT_EQ(traced([] { return rc_dist_get(); }).result, 8);
    traced([&] { return td_uart_close(server.url().c_str()); });
}

TEST(NetworkPort, AConnectionCutMidReplyIsALostPort) {
    FaultServer server(Fault::cuts_mid_reply);
    ASSERT_EQ(traced([&] { return td_uart_open(server.url().c_str(), 9600); }).result, 0);
    int value = -1;
    const Traced read = traced([&] { return rc_dist_get_ex(&value); });
    EXPECT_EQ(read.result, TD_GET_BAD_ANSWER);
    EXPECT_NE(read.trace.find("timeout: 16002\n"), std::string::npos) << read.trace;
    int error = 0;
    EXPECT_EQ(td_uart_state(&error), TD_PORT_LOST);
    EXPECT_EQ(error, ECONNRESET);
    traced([&] { return td_uart_close(server.url().c_str()); });
}

// A server that floods option requests and stops reading: every call ends
// within its wait (a generous bound here; bench/net_bench.cpp measures),
// and once a write moves nothing the port is lost with its reason.
TEST(NetworkPort, AServerThatFloodsAndStopsReadingIsALostPortSoon) {
    constexpr int kCalls = 20;
    constexpr auto kCallBound = std::chrono::seconds(15);
    FaultServer server(Fault::floods_and_stops_reading);
    ASSERT_EQ(traced([&] { return td_uart_open(server.url().c_str(), 9600); }).result, 0);
    int state = TD_PORT_OPEN;
    int error = 0;
    for (int call = 0; call < kCalls && state == TD_PORT_OPEN; ++call) {
        int value = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_NO_ANSWER);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kCallBound) << "call " << call;
        state = td_uart_state(&error);
    }
    EXPECT_EQ(state, TD_PORT_LOST);
    EXPECT_EQ(error, ENOBUFS);
    EXPECT_EQ(traced([] { return rc_dist_set(5); }).result, 1);
    traced([&] { return td_uart_close(server.url().c_str()); });
}

// Device servers that answer, each in its own way: every open and read
// succeeds. A single-client server accepts the next client 1.5 s after the
// last one left (the open waits for it); another acknowledges only the
// first purge (each purge's acknowledgement is its own, a missing one
// costs a short wait).
TEST(NetworkPort, ServersThatAnswerTheirOwnWayServeEveryCall) {
    for (const Fault fault : {Fault::accepts_late, Fault::acknowledges_first_purge}) {
        FaultServer server(fault);
        SCOPED_TRACE(fault == Fault::accepts_late ? "accepts late" : "acknowledges the first purge");
        for (int opening = 0; opening < 3; ++opening) {
            ASSERT_EQ(traced([&] { return td_uart_open(server.url().c_str(), 9600); }).result, 0) << opening;
            for (int call = 0; call < 3; ++call) {
                int value = -1;
                EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_OK) << opening << ", " << call;
                EXPECT_EQ(value, 8);
            }
            traced([&] { return td_uart_close(server.url().c_str()); });
        }
    }
}

}  // namespace
}  // namespace tandor::test
