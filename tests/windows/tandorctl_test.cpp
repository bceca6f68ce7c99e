// tandorctl.exe under Wine against controller-sim on the COM ports that
// scripts/test-windows maps (see com_port_test.cpp for the environment).
// What each command sends is tested on Linux; these cases cover what
// differs on Windows: COM names, the output path, exit codes, --simulate.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "program_check.h"
#include "run_program.h"
#include "wine_setup.h"

namespace {

using tandor::test::env;
using tandor::test::program_beside;

using tandor::test::ProgramResult;
using tandor::test::ran_as;
using tandor::test::run_program;
using Args = std::vector<std::string>;

// The environment variable naming the port that a case is run on; nullptr
// for none.
constexpr const char *kAnswering = "TANDOR_COM_PORT";
constexpr const char *kLongName = "TANDOR_COM_LONG_PORT";
constexpr const char *kSilent = "TANDOR_COM_SILENT_PORT";
constexpr const char *kUnmapped = "TANDOR_COM_UNMAPPED";
// Ports behind ser2net (see net_port_test.cpp).
constexpr const char *kNetRaw = "TANDOR_NET_RAW_URL";
constexpr const char *kNetTelnet = "TANDOR_NET_TELNET_URL";
constexpr const char *kNetClosed = "TANDOR_NET_CLOSED_URL";
constexpr const char *kNetTls = "TANDOR_NET_TLS_URL";
constexpr const char *kNetTelnetTls = "TANDOR_NET_TELNET_TLS_URL";
constexpr const char *kNetTlsOther = "TANDOR_NET_TLS_OTHER_URL";

struct Case {
    const char *name;
    const char *port;
    Args args;
    int exit_code;
    std::string out;  // exactly: the console's text mode ends lines in CR LF
    std::string err;  // a part of stderr; empty: stderr stays empty
};

// Each case sets what it reads (clear also restores the default settings):
// the simulators serve every test in turn.
const Case kCases[] = {
    {"SeveralCommandsInOneCall",
     kAnswering,
     {"set", "dist", "5", "set", "lot", "600", "set", "lux", "1500", "get", "dist", "get", "lot", "get", "lux"},
     0,
     "5\r\n600\r\n1500\r\n",
     ""},
    {"Status",
     kAnswering,
     {"clear", "set", "dist", "7", "set", "lot", "301", "set", "lux", "2999", "status"},
     0,
     "dist 7\r\nlot 301\r\nlux 2999\r\nsaved 0\r\n",
     ""},
    {"Json",
     kAnswering,
     {"--json", "set", "dist", "4", "get", "dist"},
     0,
     "{\"command\":\"set dist 4\",\"ok\":true}\r\n{\"command\":\"get dist\",\"ok\":true,\"dist\":4}\r\n",
     ""},
    {"PortTenAndAbove", kLongName, {"-b", "115200", "set", "dist", "9", "get", "dist"}, 0, "9\r\n", ""},
    {"NoAnswerExitsThree",
     kSilent,
     {"get", "dist", "light", "on"},
     3,
     "",
     "tandorctl: get dist: the controller did not answer"},
    {"UnmappedPortExitsOne", kUnmapped, {"get", "dist"}, 1, "", "tandorctl: cannot open port "},
    {"StatusThroughSer2netRaw", kNetRaw, {"clear", "status"}, 0, "dist 8\r\nlot 300\r\nlux 3000\r\nsaved 0\r\n", ""},
    {"StatusThroughSer2netTelnet",
     kNetTelnet,
     {"clear", "status"},
     0,
     "dist 8\r\nlot 300\r\nlux 3000\r\nsaved 0\r\n",
     ""},
    {"StatusThroughSer2netTls", kNetTls, {"clear", "status"}, 0, "dist 8\r\nlot 300\r\nlux 3000\r\nsaved 0\r\n", ""},
    {"StatusThroughSer2netTelnetTls",
     kNetTelnetTls,
     {"clear", "status"},
     0,
     "dist 8\r\nlot 300\r\nlux 3000\r\nsaved 0\r\n",
     ""},
    {"TlsServerOfAnotherNameExitsOne",
     kNetTlsOther,
     {"status"},
     1,
     "",
     "the server's certificate is for another name or address"},
    {"RefusedConnectionExitsOne", kNetClosed, {"status"}, 1, "", "the connection was refused"},
    {"UnknownKindOfPortExitsOne",
     nullptr,
     {"-p", "foo://lamp:7000", "status"},
     1,
     "",
     "not a kind of port (the kinds are socket://, tcp://, rfc2217://, tls://, rfc2217+tls://)"},
    {"SimulateNeedsLinux",
     nullptr,
     {"--simulate", "status"},
     1,
     "",
     "tandorctl: --simulate needs Linux: the simulator runs on a pseudo-terminal\r\n"},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Tandorctl : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (env(kAnswering).empty()) GTEST_SKIP() << "TANDOR_COM_PORT not set: run scripts/test-windows";
    }
};

TEST_P(Tandorctl, ExitCodeAndOutput) {
    const Case &c = GetParam();
    Args args = c.args;
    if (c.port) args.insert(args.begin(), {"-p", env(c.port)});
    EXPECT_TRUE(ran_as(run_program(program_beside(TANDORCTL_NAME), args), c.exit_code, c.out, c.err));
}

INSTANTIATE_TEST_SUITE_P(Wine, Tandorctl, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// With -v the library's trace lines reach stderr byte for byte: a second CR
// ahead of each "\r\n" would show that they went through a text-mode stream.
// The bytes on the wire come between them, one line a chunk.
TEST_F(Tandorctl, VerboseTracesKeepTheirLineEnds) {
    const ProgramResult result =
        run_program(program_beside(TANDORCTL_NAME), {"-p", env(kAnswering), "-v", "set", "dist", "6", "get", "dist"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "6\r\n");
    EXPECT_NE(result.err.find("\r\nuart_open ok.\nrc_dist_set: 6\r\n0.000000 TX 55 5A 03 02 06 BA\r\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(" RX 55 A5"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\r\nrc_dist_get\r\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("\r\r\n"), std::string::npos) << result.err;
}

// Ports named as a Windows user types them, in the help and in the list.
TEST_F(Tandorctl, NamesPortsTheWindowsWay) {
    const ProgramResult help = run_program(program_beside(TANDORCTL_NAME), {"-h"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_NE(help.out.find("serial port: COM5, COM12, \\\\.\\COM12, socket://HOST:PORT"), std::string::npos)
        << help.out;
    EXPECT_EQ(help.out.find("/dev"), std::string::npos) << help.out;
    const ProgramResult ports = run_program(program_beside(TANDORCTL_NAME), {"ports"});
    EXPECT_EQ(ports.exit_code, 0) << ports.err;
    // The name, then its description (Wine's ports have no device details).
    EXPECT_NE(("\n" + ports.out).find("\n" + env(kAnswering) + "  "), std::string::npos) << ports.out;
    EXPECT_NE(ports.out.find("serial port\r\n"), std::string::npos) << ports.out;
    EXPECT_EQ(ports.out.find('\\'), std::string::npos) << ports.out;
}

}  // namespace
