// Tandor.dll under Wine on ports behind ser2net (Winsock): scripts/test-windows
// serves controller-sim through ser2net on 127.0.0.1 and names the ports:
//   TANDOR_NET_RAW_URL      socket://127.0.0.1:PORT (raw TCP accepter)
//   TANDOR_NET_TELNET_URL   rfc2217://127.0.0.1:PORT (its own simulator)
//   TANDOR_NET_CLOSED_URL   socket://127.0.0.1:PORT where nothing listens
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "stdout_capture.h"
#include "tandor.h"
#include "wine_setup.h"

namespace {

using tandor::test::env;

TEST(WineNetworkPort, ExchangesThroughSer2net) {
    for (const char *variable : {"TANDOR_NET_RAW_URL", "TANDOR_NET_TELNET_URL"}) {
        const std::string url = env(variable);
        if (url.empty()) GTEST_SKIP() << variable << " not set: run scripts/test-windows";
        SCOPED_TRACE(url);
        tandor::test::StdoutCapture capture;
        ASSERT_EQ(td_uart_open(url.c_str(), 9600), 0);
        int value = -1;
        EXPECT_EQ(rc_dist_get_ex(&value), TD_GET_OK);
        EXPECT_EQ(value, 8);
        // 0xFF both ways, and back to the simulator's value.
        EXPECT_EQ(rc_lux_set(65535), 0);
        EXPECT_EQ(rc_lux_get_ex(&value), TD_GET_OK);
        EXPECT_EQ(value, 65535);
        EXPECT_EQ(rc_lux_set(3000), 0);
        EXPECT_EQ(td_light_on(1, 2, 3), 0);
        int error = -1;
        EXPECT_EQ(td_uart_state(&error), TD_PORT_OPEN);
        EXPECT_EQ(error, 0);
        td_uart_close(url.c_str());
        const std::string trace = capture.take();
        EXPECT_EQ(trace.rfind("[td_dll] td_uart_open: " + url + ", 9600\r\nuart_open ok.\n", 0), 0u) << trace;
    }
}

TEST(WineNetworkPort, ARefusedConnectionGivesWinsocksCode) {
    const std::string url = env("TANDOR_NET_CLOSED_URL");
    if (url.empty()) GTEST_SKIP() << "TANDOR_NET_CLOSED_URL not set: run scripts/test-windows";
    tandor::test::StdoutCapture capture;
    EXPECT_EQ(td_uart_open(url.c_str(), 9600), -1);
    int error = 0;
    EXPECT_EQ(td_uart_state(&error), TD_PORT_CLOSED);
    EXPECT_EQ(error, 10061);  // WSAECONNREFUSED
    EXPECT_EQ(capture.take(), "[td_dll] td_uart_open: " + url +
                                  ", 9600\r\nopen_port fail: 10061\r\nopen comport fail\nuart_open fail.\n");
}

// Names that are not ports, and a server that never takes up the COM port
// option (a raw port named rfc2217://): each refused with its own code.
TEST(WineNetworkPort, AMisnamedPortOrASilentServerGivesItsOwnCode) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);  // the kernel completes the connection; nobody answers
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
    struct Case {
        std::string url;
        int error;
    } const cases[] = {
        {"foo://lamp:7000", 10044},                                                // WSAESOCKTNOSUPPORT
        {"socket://127.0.0.1", 10039},                                             // WSAEDESTADDRREQ
        {"socket://127.0.0.1:99999", 13},                                          // ERROR_INVALID_DATA
        {"rfc2217://[::1:7000", 10049},                                            // WSAEADDRNOTAVAIL
        {"rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), 1460},  // ERROR_TIMEOUT
    };
    for (const Case &c : cases) {
        tandor::test::StdoutCapture capture;
        EXPECT_EQ(td_uart_open(c.url.c_str(), 9600), -1) << c.url;
        int error = 0;
        EXPECT_EQ(td_uart_state(&error), TD_PORT_CLOSED) << c.url;
        EXPECT_EQ(error, c.error) << c.url;
        EXPECT_EQ(capture.take(), "[td_dll] td_uart_open: " + c.url + ", 9600\r\nopen_port fail: " +
                                      std::to_string(c.error) + "\r\nopen comport fail\nuart_open fail.\n");
    }
    closesocket(listener);
    WSACleanup();
}

// A raw server of the test's own that closes the connection: the port is
// lost at the next look, without a read.
TEST(WineNetworkPort, AClosedConnectionIsALostPort) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
    const std::string url = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    tandor::test::StdoutCapture capture;
    ASSERT_EQ(td_uart_open(url.c_str(), 9600), 0);
    EXPECT_EQ(td_uart_state(nullptr), TD_PORT_OPEN);
    SOCKET accepted = accept(listener, nullptr, nullptr);
    closesocket(accepted);
    int state = TD_PORT_OPEN;
    for (int tries = 0; tries < 1000 && (state = td_uart_state(nullptr)) == TD_PORT_OPEN; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(state, TD_PORT_LOST);
    int value = -1;
    EXPECT_EQ(rc_dist_get_ex(&value), TD_GET_NO_ANSWER);
    int error = 0;
    EXPECT_EQ(td_uart_state(&error), TD_PORT_LOST);
    EXPECT_EQ(error, 10054);  // WSAECONNRESET
    td_uart_close(url.c_str());
    closesocket(listener);
    WSACleanup();
}

}  // namespace
