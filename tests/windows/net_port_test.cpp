// Tandor.dll under Wine on ports behind ser2net (Winsock): scripts/test-windows
// serves controller-sim through ser2net on 127.0.0.1 and names the ports:
//   TANDOR_NET_RAW_URL      socket://127.0.0.1:PORT (raw TCP accepter)
//   TANDOR_NET_TELNET_URL   rfc2217://127.0.0.1:PORT (its own simulator)
//   TANDOR_NET_CLOSED_URL   socket://127.0.0.1:PORT where nothing listens
//   TANDOR_NET_TLS_URL, TANDOR_NET_TELNET_TLS_URL   the same inside TLS, with
//                           ?ca= naming the test certificates' CA file
//   TANDOR_NET_TLS_OTHER_URL   inside TLS, a certificate for another name
//   TANDOR_NET_SILENT_URL   socket://127.0.0.1:PORT, accepts and says nothing
//   TANDOR_NET_TLS_CLIENT_URL  inside TLS, a self-signed server (pinned by its
//                           ?ca=) that wants the client certificate cl.pem
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "stdout_capture.h"
#include "tandor.h"
#include "tls_failure_table.h"
#include "wine_setup.h"

namespace {

// A listening socket of the test's own on 127.0.0.1, its port in *port.
SOCKET loopback_listener(int *port) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

using tandor::test::env;

TEST(WineNetworkPort, ExchangesThroughSer2net) {
    for (const char *variable :
         {"TANDOR_NET_RAW_URL", "TANDOR_NET_TELNET_URL", "TANDOR_NET_TLS_URL", "TANDOR_NET_TELNET_TLS_URL"}) {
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

// The port number of a URL: between its last colon and the options.
std::string port_of(const std::string &url) {
    const size_t colon = url.rfind(':');
    return url.substr(colon + 1, url.find('?') - colon - 1);
}

// Schannel, with the library's own check of the server, through the TLS
// ports that must open and those that must not (the Linux tests' table).
TEST(WineNetworkPort, ATlsPortServesOnlyAVerifiedServer) {
    const std::string good = env("TANDOR_NET_TLS_URL");
    if (good.empty()) GTEST_SKIP() << "TANDOR_NET_TLS_URL not set: run scripts/test-windows";
    const std::string ca_file = good.substr(good.find("?ca=") + 4);
    const std::string folder = ca_file.substr(0, ca_file.rfind('/') + 1);
    const std::map<std::string, std::string> ports = {
        {"good", port_of(good)},
        {"other", port_of(env("TANDOR_NET_TLS_OTHER_URL"))},
        {"plain", port_of(env("TANDOR_NET_TELNET_URL"))},
        {"silent", port_of(env("TANDOR_NET_SILENT_URL"))},
    };
    for (const tandor::test::TlsOpenCase &c : tandor::test::kTlsOpenCases) {
        const std::string url = "tls://" + std::string(c.host) + ":" + ports.at(c.server) +
                                (c.ca[0] ? "?ca=" + folder + c.ca : std::string());
        int opened = -1;
        int error = -1;
        int got = -1;
        int value = -1;
        {
            // The trace stays out of the test's report.
            tandor::test::StdoutCapture capture;
            opened = td_uart_open(url.c_str(), 9600);
            td_uart_state(&error);
            if (opened == 0) got = rc_dist_get_ex(&value);
            td_uart_close(url.c_str());
        }
        EXPECT_EQ(uint32_t(error), c.error) << url;
        EXPECT_EQ(opened, c.error == 0 ? 0 : -1) << url;
        EXPECT_TRUE(c.error != 0 || (got == TD_GET_OK && value == 8)) << url << ": " << got << ", " << value;
    }
}

// A server that wants a client certificate: without one it closes after
// the handshake, with the one it knows it serves.
TEST(WineNetworkPort, ATlsServerThatWantsAClientCertificateGetsIt) {
    const std::string url = env("TANDOR_NET_TLS_CLIENT_URL");
    if (url.empty()) GTEST_SKIP() << "TANDOR_NET_TLS_CLIENT_URL not set: run scripts/test-windows";
    const std::string folder = url.substr(url.find("?ca=") + 4, url.rfind('/') - url.find("?ca=") - 3);
    struct Case {
        std::string url;
        uint32_t error;
    } const cases[] = {
        // First the one that serves: ser2net's first client on a port takes
        // it longer to refuse than the open listens for a refusal.
        {url + "&cert=" + folder + "cl.pem", 0},
        {url, 10053},                                         // WSAECONNABORTED
        {url + "&cert=" + folder + "none.pem", 0x80092003u},  // CRYPT_E_FILE_ERROR
    };
    for (const Case &c : cases) {
        int opened = -1;
        int error = -1;
        int value = -1;
        {
            tandor::test::StdoutCapture capture;
            opened = td_uart_open(c.url.c_str(), 9600);
            td_uart_state(&error);
            if (opened == 0) rc_dist_get_ex(&value);
            // A close after the open listened for it (30 ms) finds the
            // first call instead, with the same reason.
            if (opened == 0 && c.error == 10053 && td_uart_state(&error) == TD_PORT_LOST) opened = -1;
            td_uart_close(c.url.c_str());
        }
        EXPECT_EQ(uint32_t(error), c.error) << c.url;
        EXPECT_EQ(opened, c.error == 0 ? 0 : -1) << c.url;
        EXPECT_TRUE(c.error != 0 || value == 8) << c.url << ": " << value;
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
    int port = 0;
    const SOCKET listener = loopback_listener(&port);  // the kernel completes the connection; nobody answers
    ASSERT_NE(listener, INVALID_SOCKET);
    struct Case {
        std::string url;
        int error;
    } const cases[] = {
        {"foo://lamp:7000", 10044},                             // WSAESOCKTNOSUPPORT
        {"socket://127.0.0.1", 10039},                          // WSAEDESTADDRREQ
        {"socket://127.0.0.1:99999", 13},                       // ERROR_INVALID_DATA
        {"rfc2217://[::1:7000", 10049},                         // WSAEADDRNOTAVAIL
        {"rfc2217://127.0.0.1:" + std::to_string(port), 1460},  // ERROR_TIMEOUT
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
    int port = 0;
    const SOCKET listener = loopback_listener(&port);
    ASSERT_NE(listener, INVALID_SOCKET);
    const std::string url = "socket://127.0.0.1:" + std::to_string(port);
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
