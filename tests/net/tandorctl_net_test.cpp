// tandorctl on ports behind ser2net: status, apply to several network
// units at once, and the exit codes of a server that is not there.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "fault_server.h"
#include "run_program.h"
#include "ser2net_process.h"
#include "simulator_process.h"
#include "test_certificates.h"

namespace tandor::test {
namespace {

constexpr char kStatus[] = "dist 8\nlot 300\nlux 3000\nsaved 0\n";

// A profile in a temporary file of its own, removed with the object.
class ProfileFile {
public:
    explicit ProfileFile(const std::string &text) {
        char name[] = "/tmp/tandor-net-profile-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
        std::ofstream(path) << text;
    }
    ~ProfileFile() { std::remove(path.c_str()); }
    std::string path;
};

TEST(TandorctlNetwork, StatusThroughRawAndComPortServers) {
    SimulatorProcess raw_sim;
    SimulatorProcess telnet_sim;
    Ser2netProcess server({{raw_sim.port_path(), false}, {telnet_sim.port_path(), true}});
    for (size_t link = 0; link < 2; ++link) {
        const ProgramResult run = run_program(TANDORCTL_PATH, {"-p", server.url(link), "status"});
        EXPECT_EQ(run.exit_code, 0) << server.url(link) << ": " << run.err;
        EXPECT_EQ(run.out, kStatus) << server.url(link);
    }
}

// 32 units behind one ser2net, raw and Telnet ports mixed, from one process
// (tandor-alone kills tandorctl should it start another). Every fourth unit
// keeps a distance of its own, which its result line alone must report.
TEST(TandorctlNetwork, AppliesAProfileTo32NetworkUnitsFromOneProcess) {
    constexpr size_t kUnits = 32;
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    std::vector<Ser2netLink> links;
    for (size_t i = 0; i < kUnits; ++i) {
        std::vector<std::string> args;
        if (i % 4 == 3) args = {"--misstore", "dist=" + std::to_string(100 + i)};
        sims.push_back(std::make_unique<SimulatorProcess>(args));
        links.push_back({sims.back()->port_path(), i % 2 == 1});
    }
    Ser2netProcess server(links);
    ProfileFile profile("format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 65535\nsave = yes\n");
    std::vector<std::string> args = {TANDORCTL_PATH};
    for (size_t i = 0; i < kUnits; ++i) args.insert(args.end(), {"-p", server.url(i)});
    args.insert(args.end(), {"apply", profile.path});
    const ProgramResult run = run_program(TANDOR_ALONE_PATH, args);
    EXPECT_EQ(run.exit_code, 6) << "killed for starting a process when -1: " << run.err;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), long(kUnits)) << run.out;
    for (size_t i = 0; i < kUnits; ++i) {
        const std::string expected = i % 4 == 3 ? ": FAILED (dist: sent 5, read back " + std::to_string(100 + i) + ") "
                                                : ": OK (dist 5, lot 600, lux 65535, saved) ";
        const std::string line = server.url(i) + expected;
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    }
}

// Inside TLS: the status through both kinds, and a server that cannot be
// trusted, in words that name the CA file checked against.
TEST(TandorctlNetwork, StatusInsideTlsAndAServerThatIsNotTrusted) {
    const TestCertificates files;
    SimulatorProcess raw_sim;
    SimulatorProcess telnet_sim;
    Ser2netProcess server({{raw_sim.port_path(), false, files.file("server.key"), files.file("server.pem")},
                           {telnet_sim.port_path(), true, files.file("server.key"), files.file("server.pem")}});
    const std::string ca = "?ca=" + files.file("ca.pem");
    const std::string stranger = files.file("stranger.pem");
    const std::string telnet_at = "rfc2217+tls://localhost:" + std::to_string(server.port(1));
    struct Case {
        std::string port;
        int exit_code;
        std::string said;  // on standard output, or error
    } const cases[] = {
        {server.url(0) + ca, 0, kStatus},
        {telnet_at + ca, 0, kStatus},
        {telnet_at + "?ca=" + stranger, 1, "the server's certificate is not trusted (CA file " + stranger + ")\n"},
        {telnet_at, 1, "the server's certificate is not trusted (the system's trust store)\n"},
    };
    for (const Case &c : cases) {
        const ProgramResult run = run_program(TANDORCTL_PATH, {"-p", c.port, "status"});
        EXPECT_EQ(run.exit_code, c.exit_code) << c.port << ": " << run.err;
        EXPECT_NE((c.exit_code == 0 ? run.out : run.err).find(c.said), std::string::npos) << run.err << run.out;
    }
}

// A server that is not there, one that is not a COM port server, and names
// that are not ports: each fails with its own reason.
TEST(TandorctlNetwork, AServerThatIsNotThereFailsWithItsReason) {
    SimulatorProcess sim;
    Ser2netProcess server({{sim.port_path(), true}});
    FaultServer silent(Fault::never_negotiates);
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(free_port());
    ProfileFile profile("format = tandor-profile 1\ndist = 5\n");
    char folder[4096];
    const std::string here = getcwd(folder, sizeof folder) ? folder : "";
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string said;  // on standard error
    } const cases[] = {
        {{"-p", nobody, "status"}, 1, "the connection was refused"},
        {{"-p", "socket://127.0.0.1", "status"}, 1, "at 9600 baud: no port number in the name (HOST:PORT)\n"},
        {{"-p", "socket://127.0.0.1:99999", "status"}, 1, ": the port number is not a number from 1 to 65535\n"},
        {{"-p", "foo://lamp:7000", "status"},
         1,
         "foo://lamp:7000 at 9600 baud: not a kind of port (the kinds are socket://, tcp://, rfc2217://, tls://, "
         "rfc2217+tls://)\n"},
        {{"-p", silent.url(), "status"}, 1, "(a raw TCP port is reached as socket://)\n"},
        {{"-p", "tandor-no-such-lamp", "status"}, 1, ": no such port (tried /dev/tandor-no-such-lamp)\n"},
        {{"-p", "./tandor-no-such-lamp", "status"}, 1, "no such port (tried " + here + "/./tandor-no-such-lamp)\n"},
        {{"-p", server.url(0), "-p", nobody, "apply", profile.path}, 1, "the connection was refused"},
    };
    for (const Case &c : cases) {
        const ProgramResult run = run_program(TANDORCTL_PATH, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[1] << ": " << run.err;
        EXPECT_NE((run.err + run.out).find(c.said), std::string::npos) << run.err << run.out;
    }
}

// A name server that never answers: the open gives up inside its 5 s
// deadline instead of the resolver's own time-out (30 s here). The
// lookup runs in a mount namespace of its own, whose /etc/resolv.conf names
// a silent server of the test's own on 127.0.0.1:53.
TEST(TandorctlNetwork, ASilentNameServerIsGivenUpOnInTime) {
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (silent < 0 || bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (silent >= 0) close(silent);
        GTEST_SKIP() << "127.0.0.1:53 is taken or not ours to take";
    }
    ProfileFile resolver("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult run = run_program(
        "/usr/bin/unshare", {"-m", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" -p \"$2\" status",
                             resolver.path, TANDORCTL_PATH, "rfc2217://lamp-gateway.invalid:7000"});
    const auto took = std::chrono::steady_clock::now() - start;
    close(silent);
    if (run.err.find("tandorctl") == std::string::npos) GTEST_SKIP() << "no mount namespace here: " << run.err;
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("at 9600 baud: timed out"), std::string::npos) << run.err;
    EXPECT_LT(took, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tandor::test
