// tandorctl on ports behind ser2net: status, apply to several network
// units at once, and the exit codes of a server that is not there.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "run_program.h"
#include "ser2net_process.h"
#include "simulator_process.h"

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

TEST(TandorctlNetwork, AppliesAProfileToSeveralNetworkUnitsAtOnce) {
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    std::vector<Ser2netLink> links;
    for (const bool telnet : {false, true, true}) {
        sims.push_back(std::make_unique<SimulatorProcess>());
        links.push_back({sims.back()->port_path(), telnet});
    }
    Ser2netProcess server(links);
    ProfileFile profile("format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 65535\nsave = yes\n");
    const ProgramResult run = run_program(
        TANDORCTL_PATH, {"-p", server.url(0), "-p", server.url(1), "-p", server.url(2), "apply", profile.path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (size_t link = 0; link < links.size(); ++link) {
        EXPECT_NE(run.out.find(server.url(link) + ": OK (dist 5, lot 600, lux 65535, saved)"), std::string::npos)
            << run.out;
    }
}

TEST(TandorctlNetwork, AServerThatIsNotThereFailsWithItsReason) {
    SimulatorProcess sim;
    Ser2netProcess server({{sim.port_path(), true}});
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(free_port());
    ProfileFile profile("format = tandor-profile 1\ndist = 5\n");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char *said;  // on standard error
    } const cases[] = {
        {{"-p", nobody, "status"}, 1, "the connection was refused"},
        {{"-p", "socket://127.0.0.1", "status"}, 1, "no such port"},
        {{"-p", server.url(0), "-p", nobody, "apply", profile.path}, 1, "the connection was refused"},
    };
    for (const Case &c : cases) {
        const ProgramResult run = run_program(TANDORCTL_PATH, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[1] << ": " << run.err;
        EXPECT_NE((run.err + run.out).find(c.said), std::string::npos) << run.err << run.out;
    }
}

}  // namespace
}  // namespace tandor::test
