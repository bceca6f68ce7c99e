// The library on ports behind a serial device server: Debian's ser2net
// serving controller-sim through raw TCP and Telnet COM port accepters, and
// the tests' own fault server for what ser2net will not do on request.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "fault_server.h"
#include "ser2net_process.h"
#include "simulator_process.h"
#include "stdout_capture.h"
#include "tandor.h"
#include "test_certificates.h"
#include "tls_failure_table.h"

namespace tandor::test {
namespace {

constexpr int kLogWaitMs = 5000;
constexpr int kLossWaitMs = 3000;

std::string open_trace(const std::string &url, int baud = 9600) {
    return "[td_dll] td_uart_open: " + url + ", " + std::to_string(baud) + "\r\n";
}

// One set of certificates for every test of the process.
const TestCertificates &certificates() {
    static const TestCertificates made;
    return made;
}

// The ways ser2net serves a line: raw or with the COM port option, each
// plain and inside TLS.
struct Kind {
    const char *name;
    bool telnet;
    bool tls;
};
constexpr Kind kKinds[] = {
    {"socket", false, false},
    {"rfc2217", true, false},
    {"tls", false, true},
    {"rfc2217+tls", true, true},
};

Ser2netLink link_of(const std::string &device, const Kind &kind) {
    if (!kind.tls) return {device, kind.telnet};
    return {device, kind.telnet, certificates().file("server.key"), certificates().file("server.pem")};
}

// The server's URL with the test's CA for a link inside TLS.
std::string url_of(const Ser2netProcess &server, size_t link, const Kind &kind) {
    return server.url(link) + (kind.tls ? "?ca=" + certificates().file("ca.pem") : "");
}

// A simulator behind ser2net, the port open on it.
class ServedPort {
public:
    explicit ServedPort(const Kind &kind, std::vector<std::string> sim_args = {}, int baud = 9600)
        : sim(std::move(sim_args)), server({link_of(sim.port_path(), kind)}), url(url_of(server, 0, kind)) {
        const Traced open = traced([&] { return td_uart_open(url.c_str(), baud); });
        EXPECT_EQ(open.result, 0) << url;
        EXPECT_EQ(open.trace, open_trace(url, baud) + "uart_open ok.\n");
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
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ServedPort port(kind);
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
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ServedPort port(kind);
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
    for (const Kind &kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ServedPort port(kind, {"--delay", "1600"});
        int value = -1;
        EXPECT_EQ(traced([&] { return rc_reg_r_ex(0x10, &value); }).result, TD_GET_NO_ANSWER);
        value = -1;
        if (traced([&] { return rc_reg_r_ex(0x20, &value); }).result == TD_GET_OK) {
            EXPECT_EQ(value, 0);
        }
    }
}

// The baud rate asked at the open reaches the served line through the COM
// port option, inside TLS too.
TEST(NetworkPort, TheBaudRateReachesTheLineThroughComPortControl) {
    for (const Kind &kind : {kKinds[1], kKinds[3]}) {
        SCOPED_TRACE(kind.name);
        ServedPort port(kind, {}, 19200);
        const int line = open(port.sim.port_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(line, 0);
        termios settings = {};
        EXPECT_EQ(tcgetattr(line, &settings), 0);
        EXPECT_EQ(cfgetospeed(&settings), speed_t(B19200));
        close(line);
        int value = -1;
        EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_OK);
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

// Opens a TLS port, reads through it and closes it; or fails with error.
void expect_tls_open(const std::string &url, int error) {
    const Traced open = traced([&] { return td_uart_open(url.c_str(), 9600); });
    int code = -1;
    const int state = td_uart_state(&code);
    if (error == ECONNABORTED && open.result == 0) {
        // The server closed after the open listened for it: the first
        // call finds the port lost, with the same reason.
        int value = -1;
        EXPECT_NE(checked(rc_dist_get_ex, &value), TD_GET_OK) << url;
        EXPECT_EQ(td_uart_state(&code), TD_PORT_LOST) << url;
        EXPECT_EQ(code, error) << url;
        traced([&] { return td_uart_close(url.c_str()); });
        return;
    }
    EXPECT_EQ(code, error) << url;
    if (error != 0) {
        EXPECT_EQ(open.result, -1) << url;
        EXPECT_EQ(state, TD_PORT_CLOSED) << url;
        return;
    }
    ASSERT_EQ(open.result, 0) << url;
    int value = -1;
    EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_OK) << url;
    EXPECT_EQ(value, 8) << url;
    traced([&] { return td_uart_close(url.c_str()); });
}

// The server of a TLS port is verified, and what keeps it from being used
// is said (the table the tests under Wine share); beyond it, pinning a
// self-signed server, a server that wants a client certificate, with and
// without one, and the options that cannot be used.
TEST(NetworkPort, ATlsPortServesOnlyAVerifiedServerAndSaysWhyNot) {
    const TestCertificates &files = certificates();
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    for (int i = 0; i < 4; ++i) sims.push_back(std::make_unique<SimulatorProcess>());
    Ser2netProcess server({
        {sims[0]->port_path(), false, files.file("server.key"), files.file("server.pem")},
        {sims[1]->port_path(), false, files.file("other.key"), files.file("other.pem")},
        {sims[2]->port_path(), true},
        {sims[3]->port_path(), false, files.file("pinned.key"), files.file("pinned.pem"), files.file("auth")},
    });
    FaultServer silent(Fault::never_negotiates);
    const std::string silent_port = silent.url().substr(silent.url().rfind(':') + 1);
    const std::map<std::string, std::string> ports = {
        {"good", std::to_string(server.port(0))},
        {"other", std::to_string(server.port(1))},
        {"plain", std::to_string(server.port(2))},
        {"silent", silent_port},
    };
    for (const TlsOpenCase &c : kTlsOpenCases) {
        const std::string options = c.ca[0] ? "?ca=" + files.file(c.ca) : "";
        expect_tls_open("tls://" + std::string(c.host) + ":" + ports.at(c.server) + options, int(c.error));
    }
    const std::string wants_client =
        "tls://127.0.0.1:" + std::to_string(server.port(3)) + "?ca=" + files.file("pinned.pem");
    // First the one that serves: ser2net's first client on a port may take
    // it longer to refuse than the open listens for a refusal (30 ms).
    expect_tls_open(wants_client + "&cert=" + files.file("cl.pem"), 0);
    expect_tls_open(wants_client, ECONNABORTED);
    expect_tls_open(wants_client + "&cert=" + files.file("none.pem"), ENOKEY);
    expect_tls_open(wants_client + "&verify=no", ENOPROTOOPT);
}

// A TLS server of one client that shakes hands and closes once the first
// request comes, without a byte of its own: a refusal slower than the open
// listens for.
class TlsServerThatClosesLate {
public:
    TlsServerThatClosesLate(const std::string &certificate, const std::string &key) {
        context_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("the server's certificate cannot be loaded");
        }
        listener_ = listen_on_loopback(&port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~TlsServerThatClosesLate() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
        SSL_CTX_free(context_);
    }
    int port() const { return port_; }

private:
    void serve() {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        SSL *ssl = SSL_new(context_);
        SSL_set_fd(ssl, client);
        uint8_t request[16];
        if (SSL_accept(ssl) == 1) SSL_read(ssl, request, sizeof request);
        SSL_free(ssl);
        close(client);
    }

    SSL_CTX *context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(NetworkPort, ATlsServerThatClosesAfterTheOpenKeepsTheReasonOfARefusal) {
    const TestCertificates &files = certificates();
    TlsServerThatClosesLate server(files.file("pinned.pem"), files.file("pinned.key"));
    const std::string url = "tls://127.0.0.1:" + std::to_string(server.port()) + "?ca=" + files.file("pinned.pem");
    ASSERT_EQ(traced([&] { return td_uart_open(url.c_str(), 9600); }).result, 0);
    int value = -1;
    EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_NO_ANSWER);
    int code = 0;
    EXPECT_EQ(td_uart_state(&code), TD_PORT_LOST);
    EXPECT_EQ(code, ECONNABORTED);
    traced([&] { return td_uart_close(url.c_str()); });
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
// succeeds. A single-client server accepts the next client 3.5 s after the
// last one left (the open waits for it); another acknowledges only the
// first purge (each purge's acknowledgement is its own, a missing one
// costs a short wait).
TEST(NetworkPort, ServersThatAnswerTheirOwnWayServeEveryCall) {
    for (const Fault fault : {Fault::accepts_late, Fault::acknowledges_first_purge}) {
        FaultServer server(fault, {3500});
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

namespace tandor::test {
namespace {

// A raw client that ser2net serves (it said nothing and kept the
// connection for 200 ms), or -1.
int hold_line(int port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        pollfd entry = {holder, POLLIN, 0};
        if (connect(holder, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            poll(&entry, 1, 200) == 0) {
            return holder;
        }
        close(holder);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// ser2net serving one line on every kind of port: a client that comes
// right after the last one left is told "Port's device already in use" and
// closed until ser2net has let go of the line. Each open gets through
// (20 in a row, the kinds in turn); a line held by a client for good
// fails the open with the server's words.
TEST(NetworkPort, ClientsOneAfterAnotherOnOneLineAllGetThrough) {
    SimulatorProcess sim;
    std::vector<Ser2netLink> links;
    for (const Kind &kind : kKinds) links.push_back(link_of(sim.port_path(), kind));
    Ser2netProcess server(links);
    for (int turn = 0; turn < 20; ++turn) {
        const size_t link = size_t(turn) % std::size(kKinds);
        const std::string url = url_of(server, link, kKinds[link]);
        ASSERT_EQ(traced([&] { return td_uart_open(url.c_str(), 9600); }).result, 0) << turn << ": " << url;
        int value = -1;
        EXPECT_EQ(checked(rc_dist_get_ex, &value), TD_GET_OK) << turn << ": " << url;
        traced([&] { return td_uart_close(url.c_str()); });
    }
    const int holder = hold_line(server.port(0));
    ASSERT_GE(holder, 0);
    const std::string url = url_of(server, 1, kKinds[1]);
    EXPECT_EQ(traced([&] { return td_uart_open(url.c_str(), 9600); }).result, -1);
    int error = 0;
    EXPECT_EQ(td_uart_state(&error), TD_PORT_CLOSED);
    EXPECT_EQ(error, EADDRINUSE);
    close(holder);
}

}  // namespace
}  // namespace tandor::test
