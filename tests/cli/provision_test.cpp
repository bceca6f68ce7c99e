// tandorctl's provisioning commands against simulated controllers: apply with
// read-back, dump, several ports at once, watch for new ports, and ports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "simulator_process.h"

extern char **environ;

namespace {

using tandor::test::ProgramResult;
using tandor::test::run_program;
using tandor::test::SimulatorProcess;
using Args = std::vector<std::string>;

constexpr int kWaitMs = 10000;

ProgramResult tandorctl(const Args &args) { return run_program(TANDORCTL_PATH, args); }

// A scratch directory for the test's profiles, logs and port links.
class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/tandorctl-provision-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    ~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string &name, const std::string &text) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string path(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int count_of(const std::string &text, const std::string &needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Everything but comment lines: a dump names the port it came from.
std::string settings_of(const std::string &profile) {
    std::istringstream lines(profile);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("#", 0) != 0) out += line + "\n";
    return out;
}

const std::string kProfile = "# floor 2\nformat = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n";

TEST(Apply, DumpOfAnAppliedUnitGoesOntoOthersAndReadsBackTheSame) {
    Scratch scratch;
    SimulatorProcess first, second, third;
    const std::string profile = scratch.file("floor.profile", kProfile);
    const ProgramResult applied = tandorctl({"-p", first.port_path(), "apply", profile});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.out.rfind(first.port_path() + ": OK (dist 5, lot 600, lux 1500, saved) ", 0), 0u) << applied.out;

    const std::string dumped = scratch.path("dumped.profile");
    const ProgramResult dump = tandorctl({"-p", first.port_path(), "dump", dumped});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(settings_of(read_file(dumped)),
              "format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n");

    const ProgramResult both = tandorctl({"-p", second.port_path(), "-p", third.port_path(), "apply", dumped});
    ASSERT_EQ(both.exit_code, 0) << both.err;
    for (const SimulatorProcess *sim : {&second, &third}) {
        const ProgramResult again = tandorctl({"-p", sim->port_path(), "dump"});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(settings_of(again.out), settings_of(read_file(dumped)));
        EXPECT_TRUE(sim->wait_for_log("EVENT settings saved", kWaitMs)) << sim->wire_log();
    }
}

TEST(Apply, JsonGivesEveryStep) {
    Scratch scratch;
    SimulatorProcess sim;
    const ProgramResult result = tandorctl({"--json", "-p", sim.port_path(), "apply",
                                            scratch.file("p", "format = tandor-profile 1\ndist = 3\nsave = yes\n")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string steps =
        "\"steps\":[{\"step\":\"set dist\",\"sent\":3,\"ok\":true},"
        "{\"step\":\"check dist\",\"sent\":3,\"read\":3,\"ok\":true},"
        "{\"step\":\"save\",\"sent\":1,\"ok\":true},"
        "{\"step\":\"check saved\",\"sent\":1,\"read\":1,\"ok\":true}]";
    EXPECT_NE(result.out.find(steps), std::string::npos) << result.out;
    EXPECT_EQ(result.out.rfind("{\"command\":\"apply ", 0), 0u) << result.out;
    EXPECT_EQ(count_of(result.out, "\n"), 1) << result.out;
}

struct FaultCase {
    Args sim_args;
    int exit_code;
    std::string problem;  // on stderr and in the result line
};

// A unit that does not keep what it was sent is caught, and is not saved.
const FaultCase kFaults[] = {
    {{"--misstore", "dist=7"}, 6, "dist: sent 5, read back 7"},
    {{"--misstore", "lux=1499"}, 6, "lux: sent 1500, read back 1499"},
    {{"--misstore", "lot=0"}, 6, "lot: sent 600, read back 0"},
    // Waits out the library's reply time once.
    {{"--no-answer"}, 3, "dist: the controller did not acknowledge 5"},
};

TEST(Apply, ReadBackCatchesAUnitThatDoesNotKeepItsSettings) {
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    for (const FaultCase &c : kFaults) {
        SCOPED_TRACE(c.sim_args[0] + " " + (c.sim_args.size() > 1 ? c.sim_args[1] : ""));
        SimulatorProcess sim(c.sim_args);
        const ProgramResult result = tandorctl({"-p", sim.port_path(), "apply", profile});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(sim.port_path() + ": " + c.problem), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(sim.port_path() + ": FAILED (" + c.problem + ")"), std::string::npos) << result.out;
        sim.stop();
        EXPECT_EQ(sim.wire_log().find("RX 55 5A 03 08"), std::string::npos) << "saved after a failure:\n"
                                                                            << sim.wire_log();
    }
}

// Answers meant for another command are damaged ones (5), not a value that
// differs: the unit fails and is not saved.
TEST(Apply, ForeignAnswersFailTheUnit) {
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    SimulatorProcess sim({"--wrong-reply"});
    const ProgramResult result = tandorctl({"-p", sim.port_path(), "apply", profile});
    EXPECT_EQ(result.exit_code, 5) << result.err;
    EXPECT_EQ(result.out.rfind(sim.port_path() + ": FAILED (dist: ", 0), 0u) << result.out;
    sim.stop();
    EXPECT_EQ(sim.wire_log().find("RX 55 5A 03 08"), std::string::npos) << sim.wire_log();
}

TEST(Apply, BadProfileSendsNothing) {
    Scratch scratch;
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"format = tandor-profile 1\ndist = 5\ncolour = red\n", "p:3: unknown key 'colour'"},
        {"format = tandor-profile 1\ndist = 5\nlot = 70000\nsave = yes\n", "p:3: lot 70000 is outside 0 to 65535"},
        {"format = tandor-profile 1\ndist = 5\ndist = 6\n", "p:3: dist is given twice"},
        {"dist = 5\n", "p:1: the profile must begin with 'format = tandor-profile 1'"},
        {"", "p: no 'format = tandor-profile 1' line"},
    };
    SimulatorProcess sim;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string profile = scratch.file("p", c.text);
        for (const Args &ports : {Args{"-p", sim.port_path()}, Args{"-p", sim.port_path(), "-p", sim.port_path()}}) {
            Args args = ports;
            args.insert(args.end(), {"apply", profile});
            const ProgramResult result = tandorctl(args);
            EXPECT_EQ(result.exit_code, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        }
    }
    const ProgramResult missing = tandorctl({"-p", sim.port_path(), "apply", scratch.path("none")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("cannot read profile " + scratch.path("none") + ": No such file or directory"),
              std::string::npos)
        << missing.err;
    sim.stop();
    EXPECT_EQ(count_of(sim.wire_log(), " RX "), 0) << sim.wire_log();
}

// A controller that hangs up mid-unit: the port is gone, not the answer.
TEST(Apply, APortThatGoesAwayIsNamed) {
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    SimulatorProcess sim({"--hangup-after", "1"});
    const ProgramResult result = tandorctl({"-p", sim.port_path(), "apply", profile});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.out.find(sim.port_path() + ": FAILED (the port " + sim.port_path() + " went away)"),
              std::string::npos)
        << result.out;
}

TEST(Apply, SeveralPortsRunAtOnceAndTheWorstExitCodeWins) {
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    SimulatorProcess good, misstored({"--misstore", "dist=9"}), other;
    const std::string missing = scratch.path("unplugged");
    const ProgramResult result = tandorctl({"-p", good.port_path(), "-p", misstored.port_path(), "-p", missing, "-p",
                                            other.port_path(), "apply", profile});
    // The port that failed outranks the unit that did not keep its distance.
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(count_of(result.out, "\n"), 4) << result.out;
    EXPECT_NE(result.out.find(good.port_path() + ": OK ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(other.port_path() + ": OK ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(misstored.port_path() + ": FAILED (dist: sent 5, read back 9)"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(missing + ": FAILED (cannot open port " + missing + " at 9600 baud: no such port)"),
              std::string::npos)
        << result.out;

    const ProgramResult mismatch = tandorctl({"-p", good.port_path(), "-p", misstored.port_path(), "apply", profile});
    EXPECT_EQ(mismatch.exit_code, 6) << mismatch.err;
}

// tandorctl running in the background, its output in files, ended by SIGINT.
class Background {
public:
    // stderr to the file err, or to the descriptor err_fd when given.
    Background(const Args &args, const std::string &out, const std::string &err, int err_fd = -1)
        : out_(out), err_(err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        std::vector<char *> argv{const_cast<char *>(TANDORCTL_PATH)};
        for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, TANDORCTL_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // Waits until its stdout (or stderr) holds needle count times.
    bool wait_for(const std::string &needle, bool on_stderr = false, int count = 1) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (count_of(read_file(on_stderr ? err_ : out_), needle) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // SIGINT, then its exit code (-1 when it did not end within the wait).
    int interrupt() {
        kill(pid_, SIGINT);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    pid_t pid_ = -1;
    std::string out_;
    std::string err_;
};

TEST(Watch, AppliesToEachNewPortLogsItAndSurvivesReplugging) {
    Scratch scratch;
    mkdir(scratch.path("ports").c_str(), 0700);
    const std::string profile = scratch.file("p", kProfile);
    const std::string csv = scratch.path("results.csv");
    const std::string old_link = scratch.path("ports/old");
    const std::string named_link = scratch.path("ports/named");
    const std::string unit_link = scratch.path("ports/unit");
    SimulatorProcess old_unit({"--link", old_link});
    SimulatorProcess named({"--link", named_link});

    Background watch({"-p", named_link, "watch", "--apply", profile, "--port-dir", scratch.path("ports"), "--log", csv},
                     scratch.path("out"), scratch.path("err"));
    ASSERT_TRUE(watch.started());
    // Named with -p although present at start: done at once.
    ASSERT_TRUE(watch.wait_for(named_link + ": OK (dist 5, lot 600, lux 1500, saved) ")) << watch.out() << watch.err();

    auto unit = std::make_unique<SimulatorProcess>(Args{"--link", unit_link});
    ASSERT_TRUE(watch.wait_for(unit_link + ": OK (")) << watch.out() << watch.err();
    unit.reset();  // unplugged: the link goes away
    ASSERT_TRUE(watch.wait_for("tandorctl: " + unit_link + " was removed\n", true)) << watch.err();
    unit = std::make_unique<SimulatorProcess>(Args{"--link", unit_link, "--misstore", "lux=7"});
    ASSERT_TRUE(watch.wait_for(unit_link + ": FAILED (lux: sent 1500, read back 7) ")) << watch.out() << watch.err();

    // Each unit reads the profile again: one that no longer reads sends nothing.
    unit.reset();
    ASSERT_TRUE(watch.wait_for("tandorctl: " + unit_link + " was removed\n", true, 2)) << watch.err();
    scratch.file("p", "format = tandor-profile 1\ndist = 300\n");
    unit = std::make_unique<SimulatorProcess>(Args{"--link", unit_link});
    ASSERT_TRUE(watch.wait_for(unit_link + ": FAILED (the profile " + profile + " no longer reads; nothing was sent) "))
        << watch.out() << watch.err();
    unit->stop();
    EXPECT_EQ(count_of(unit->wire_log(), " RX "), 0) << unit->wire_log();

    EXPECT_EQ(watch.interrupt(), 2) << watch.err();
    const std::string out = watch.out();
    EXPECT_NE(out.find("watch ended: 4 units, 2 OK, 2 failed\n"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "\n"), 5) << out;

    const std::string log = read_file(csv);
    EXPECT_EQ(log.rfind("timestamp,port,serial,result,detail,seconds\n", 0), 0u) << log;
    EXPECT_EQ(count_of(log, "\n"), 5) << log;
    EXPECT_NE(log.find("," + unit_link + ",,OK,\"dist 5, lot 600, lux 1500, saved\","), std::string::npos) << log;
    EXPECT_NE(log.find("," + unit_link + ",,FAILED,\"lux: sent 1500, read back 7\","), std::string::npos) << log;
    EXPECT_EQ(count_of(log, named_link + ",,OK,"), 1) << log;
    // Present at start and not named: left alone.
    old_unit.stop();
    EXPECT_EQ(count_of(old_unit.wire_log(), " RX "), 0) << old_unit.wire_log();
    // No spinner when stderr is not a terminal.
    EXPECT_EQ(watch.err().find('\r'), std::string::npos) << watch.err();
}

TEST(Watch, SpinsOnATerminalWhileAUnitIsWorkedOn) {
    Scratch scratch;
    mkdir(scratch.path("ports").c_str(), 0700);
    const std::string profile = scratch.file("p", "format = tandor-profile 1\ndist = 5\n");
    int terminal = -1, side = -1;
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    {
        Background watch({"watch", "--apply", profile, "--port-dir", scratch.path("ports")}, scratch.path("out"), "",
                         side);
        close(side);
        ASSERT_TRUE(watch.started());
        // A port that is there before watch has looked is left alone: wait for it to look.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        char buffer[4096];
        while (shown.find("for new ports") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n > 0)
                shown.append(buffer, std::size_t(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(shown.find("for new ports"), std::string::npos) << shown;
        // Answers 300 ms late: the unit takes long enough for the spinner to turn.
        SimulatorProcess unit({"--link", scratch.path("ports/slow"), "--delay", "300"});
        ASSERT_TRUE(watch.wait_for(": OK (dist 5) ")) << watch.out();
        EXPECT_EQ(watch.interrupt(), 0);
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, std::size_t(n));
    }
    close(terminal);
    EXPECT_NE(shown.find("\r| applying to 1 unit"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[K"), std::string::npos) << shown;  // cleared before the line
}

TEST(Ports, ListsDevicePathsWithoutOpeningThem) {
    const ProgramResult plain = tandorctl({"ports"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    std::istringstream lines(plain.out);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
    const ProgramResult json = tandorctl({"--json", "ports"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(count_of(json.out, "{\"port\":\"tty"), count_of(plain.out, "\n")) << json.out;
}

TEST(Provisioning, CommandLineMistakesSendNothing) {
    Scratch scratch;
    SimulatorProcess sim;
    const std::string profile = scratch.file("p", kProfile);
    const std::string &port = sim.port_path();
    const struct {
        Args args;
        std::string reason;
    } cases[] = {
        {{"watch"}, "watch needs --apply FILE"},
        {{"-p", port, "-p", port, "get", "dist"}, "several ports (-p) work only with apply"},
        {{"-p", port, "--apply", profile, "get", "dist"}, "--apply, --log and --port-dir belong to watch"},
        {{"-p", port, "apply", profile, "get", "dist"}, "apply runs alone, without other commands"},
        {{"-p", port, "set", "dist", "5", "dump"}, "dump runs alone"},
        {{"-p", port, "ports"}, "ports takes no port"},
        {{"-p", port, "-p", port, "dump"}, "dump reads one port"},
        {{"apply", profile}, "no port given"},
        {{"-p", port, "apply"}, "apply: missing FILE"},
        {{"watch", "--apply", profile, "--log", scratch.path("no/such/dir/log.csv")},
         "cannot write log " + scratch.path("no/such/dir/log.csv") + ": No such file or directory"},
        {{"watch", "--apply", profile, "--port-dir", scratch.path("nowhere")},
         "cannot read port directory " + scratch.path("nowhere")},
        {{"--simulate", "watch", "--apply", profile}, "watch waits for real ports; it excludes --simulate"},
    };
    for (const auto &c : cases) {
        const ProgramResult result = tandorctl(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.reason;
        EXPECT_NE(result.err.find("tandorctl: " + c.reason), std::string::npos) << result.err;
    }
    sim.stop();
    EXPECT_EQ(count_of(sim.wire_log(), " RX "), 0) << sim.wire_log();
}

TEST(Dump, SilentControllerLeavesNoProfileBehind) {
    Scratch scratch;
    SimulatorProcess sim({"--no-answer"});
    const std::string file = scratch.path("unit.profile");
    const ProgramResult result = tandorctl({"-p", sim.port_path(), "dump", file});
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_NE(result.err.find("dump " + file + ": dist: the controller did not answer"), std::string::npos)
        << result.err;
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_NE(access((file + ".tmp").c_str(), F_OK), 0);
}

TEST(Provisioning, SimulateDumpsTheFactorySettings) {
    const ProgramResult result = tandorctl({"--simulate", "dump"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(settings_of(result.out), "format = tandor-profile 1\ndist = 8\nlot = 300\nlux = 3000\nsave = no\n");
}

}  // namespace
