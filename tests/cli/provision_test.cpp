// tandorctl's provisioning commands against simulated controllers: apply with
// read-back, dump, several ports at once, watch for new ports, and ports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_check.h"
#include "run_program.h"
#include "simulator_process.h"
#include "test_text.h"

// The test's own environment, handed to each child that posix_spawn starts in Background.
extern char **environ;

namespace {

using tandor::test::count_of;
using tandor::test::ProgramResult;
using tandor::test::ran_as;
using tandor::test::read_file;
using tandor::test::run_program;
using tandor::test::run_program_in;
using tandor::test::SimulatorProcess;
using Args = std::vector<std::string>;

// Upper bound, in milliseconds, of every polling wait in this file: 10 s.
constexpr int kWaitMs = 10000;

// Runs the built program with args and collects its exit code, stdout and stderr.
ProgramResult tandorctl(const Args &args) { return run_program(TANDORCTL_PATH, args); }

// A scratch directory for the test's profiles, logs and port links.
class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/tandorctl-provision-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    // Removes the folder and everything under it, including files the tests gave to another owner.
    ~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Writes the text as given, adding no newline, replacing any file of that name; returns the
    // full path.
    std::string file(const std::string &name, const std::string &text) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // Makes nothing; path("") gives the folder itself with a trailing slash.
    std::string path(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Everything but comment lines: a dump names the port it came from.
std::string settings_of(const std::string &profile) {
    // Lines starting with # are dropped; every kept line gets a newline, so a last line without
    // one gains it.
    std::istringstream lines(profile);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("#", 0) != 0) out += line + "\n";
    return out;
}

// Sets all three values and save = yes; the leading comment is one settings_of strips.
const std::string kProfile = "# floor 2\nformat = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n";

// Applies to the first unit, dumps it to a file, applies that dump to two more units in one run,
// then dumps each back and compares.
TEST(Apply, DumpOfAnAppliedUnitGoesOntoOthersAndReadsBackTheSame) {
    Scratch scratch;
    SimulatorProcess first, second, third;
    const std::string profile = scratch.file("floor.profile", kProfile);
    const ProgramResult applied = tandorctl({"-p", first.port_path(), "apply", profile});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    // Only a prefix is checked: the line goes on after the trailing space.
    EXPECT_EQ(applied.out.rfind(first.port_path() + ": OK (dist 5, lot 600, lux 1500, saved) ", 0), 0u) << applied.out;

    const std::string dumped = scratch.path("dumped.profile");
    const ProgramResult dump = tandorctl({"-p", first.port_path(), "dump", dumped});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    // Dumping to a file prints nothing on stdout.
    EXPECT_EQ(dump.out, "");
    EXPECT_EQ(settings_of(read_file(dumped)),
              "format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n");

    // Two -p options before apply: one run gives both ports the same profile.
    const ProgramResult both = tandorctl({"-p", second.port_path(), "-p", third.port_path(), "apply", dumped});
    ASSERT_EQ(both.exit_code, 0) << both.err;
    for (const SimulatorProcess *sim : {&second, &third}) {
        // Without a FILE, dump writes the profile to stdout.
        const ProgramResult again = tandorctl({"-p", sim->port_path(), "dump"});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(settings_of(again.out), settings_of(read_file(dumped)));
        EXPECT_TRUE(sim->wait_for_log("EVENT settings saved", kWaitMs)) << sim->wire_log();
    }
}

// With --json, apply prints one object per port holding each step: "sent" is the value written,
// "read" what came back.
TEST(Apply, JsonGivesEveryStep) {
    Scratch scratch;
    SimulatorProcess sim;
    const ProgramResult result = tandorctl({"--json", "-p", sim.port_path(), "apply",
                                            scratch.file("p", "format = tandor-profile 1\ndist = 3\nsave = yes\n")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Order of steps: set, read back, read the saved flag before saving, save, read the flag
    // again. The profile has no lot or lux, so neither is set.
    const std::string steps =
        "\"steps\":[{\"step\":\"set dist\",\"sent\":3,\"ok\":true},"
        "{\"step\":\"check dist\",\"sent\":3,\"read\":3,\"ok\":true},"
        "{\"step\":\"saved before\",\"read\":0,\"ok\":true},"
        "{\"step\":\"save\",\"sent\":1,\"ok\":true},"
        "{\"step\":\"check saved\",\"sent\":1,\"read\":1,\"ok\":true}]";
    EXPECT_NE(result.out.find(steps), std::string::npos) << result.out;
    // Starts with the command, and the single newline means the whole object sits on one line.
    EXPECT_EQ(result.out.rfind("{\"command\":\"apply ", 0), 0u) << result.out;
    EXPECT_EQ(count_of(result.out, "\n"), 1) << result.out;
}

// The controller does not acknowledge a save: a flag that read 1 before it
// proves nothing after it, and the result line says so.
TEST(Apply, SavedOnlyWhenTheFlagShowsTheSave) {
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    // before: commands run on the same simulated unit first; done: the tail of the result line
    // after "OK (".
    const struct {
        Args before;  // run on the unit first
        std::string done;
    } cases[] = {
        {{}, "dist 5, lot 600, lux 1500, saved)"},
        {{"save"}, "dist 5, lot 600, lux 1500, save sent; not verifiable: the flag was already set)"},
    };
    for (const auto &c : cases) {
        SimulatorProcess sim;
        // The save case sets the flag beforehand, so apply finds it at 1 already and cannot prove
        // its own save took.
        if (!c.before.empty()) {
            Args args = {"-p", sim.port_path()};
            args.insert(args.end(), c.before.begin(), c.before.end());
            ASSERT_EQ(tandorctl(args).exit_code, 0);
        }
        const ProgramResult result = tandorctl({"-p", sim.port_path(), "apply", profile});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out.rfind(sim.port_path() + ": OK (" + c.done + " ", 0), 0u) << result.out;
    }
}

// Options given to the simulator, the exit code expected, and the problem text that both stderr
// and the result line must carry.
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

// A value read back other than the one sent exits with 6; a controller that never answers exits
// with 3.
TEST(Apply, ReadBackCatchesAUnitThatDoesNotKeepItsSettings) {
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    for (const FaultCase &c : kFaults) {
        // Names the option and its value, or the option alone when it has none.
        SCOPED_TRACE(c.sim_args[0] + " " + (c.sim_args.size() > 1 ? c.sim_args[1] : ""));
        SimulatorProcess sim(c.sim_args);
        const ProgramResult result = tandorctl({"-p", sim.port_path(), "apply", profile});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(sim.port_path() + ": " + c.problem), std::string::npos) << result.err;
        EXPECT_NE(result.out.find(sim.port_path() + ": FAILED (" + c.problem + ")"), std::string::npos) << result.out;
        sim.stop();
        // The failure message calls this received frame a save after a failure; it must not be in
        // the wire log.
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

// Every bad profile is refused with exit code 2 and file:line: reason, for one port and for two,
// with nothing sent to either unit.
TEST(Apply, BadProfileSendsNothing) {
    Scratch scratch;
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"format = tandor-profile 1\ndist = 5\ncolour = red\n", "p:3: unknown key 'colour'"},
        {"format = tandor-profile 1\ndist = 5\nlot = 70000\nsave = yes\n",
         "p:3: lot 70000 is out of range (0 to 65535)"},
        {"format = tandor-profile 1\ndist = 5\ndist = 6\n", "p:3: dist is given twice"},
        {"dist = 5\n", "p:1: the profile must begin with 'format = tandor-profile 1'"},
        {"", "p: no 'format = tandor-profile 1' line"},
    };
    SimulatorProcess sim, other;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string profile = scratch.file("p", c.text);
        // The same refusal whether one port or two are named.
        for (const Args &ports : {Args{"-p", sim.port_path()}, Args{"-p", sim.port_path(), "-p", other.port_path()}}) {
            Args args = ports;
            args.insert(args.end(), {"apply", profile});
            EXPECT_TRUE(ran_as(tandorctl(args), 2, "", c.reason));
        }
        // With --json the refusal is the error object, as for any usage error.
        const ProgramResult json = tandorctl({"--json", "-p", sim.port_path(), "apply", profile});
        EXPECT_EQ(json.exit_code, 2);
        // substr(11, size - 12) drops "tandorctl: ", 9 letters plus colon and space, and the final
        // newline: the JSON error is stderr's message without its prefix.
        EXPECT_EQ(json.out,
                  "{\"ok\":false,\"error\":\"" + json.err.substr(11, json.err.size() - 12) + "\",\"exit\":2}\n");
        EXPECT_NE(json.out.find(c.reason), std::string::npos) << json.out;
    }
    // A profile is read up to 64 KiB: an endless device or a huge file is refused.
    for (const std::string &endless : {std::string("/dev/zero"), scratch.file("big", std::string(70000, '#'))}) {
        EXPECT_TRUE(ran_as(tandorctl({"-p", sim.port_path(), "apply", endless}), 2, "",
                           endless + ": longer than 64 KiB, not a profile; nothing was sent"));
    }
    // A missing file: exit code 2 and the system's error text.
    const ProgramResult missing = tandorctl({"-p", sim.port_path(), "apply", scratch.path("none")});
    EXPECT_EQ(missing.exit_code, 2);
    const std::string no_file = "cannot read profile " + scratch.path("none") + ": No such file or directory";
    EXPECT_NE(missing.err.find(no_file), std::string::npos) << missing.err;
    // In JSON the same error adds "; nothing was sent".
    EXPECT_TRUE(ran_as(tandorctl({"--json", "-p", sim.port_path(), "apply", scratch.path("none")}), 2,
                       "{\"ok\":false,\"error\":\"" + no_file + "; nothing was sent\",\"exit\":2}\n", no_file));
    // After all refusals neither simulator has received a byte.
    for (SimulatorProcess *unit : {&sim, &other}) {
        unit->stop();
        EXPECT_EQ(count_of(unit->wire_log(), " RX "), 0) << unit->wire_log();
    }
}

// One port reads its profile from a pipe, as Unix tools do; a watch, which
// reads it again for every unit, and several ports, which read it once
// each, take only a plain file and refuse a FIFO without waiting on it.
TEST(Apply, APipeIsReadForOnePortOnly) {
    Scratch scratch;
    SimulatorProcess sim, other;
    const std::string port = sim.port_path();
    const std::string profile = "format = tandor-profile 1\nlot = 77\n";
    const std::string applied = "lot 77";
    // A pipe on /dev/stdin, a bash process substitution, and a file redirected onto /dev/stdin.
    const struct {
        std::string command;  // run by bash; $P is the port, $T the profile's text
    } cases[] = {
        {"printf %s \"$T\" | \"$TANDORCTL\" -p \"$P\" apply /dev/stdin"},
        {"\"$TANDORCTL\" -p \"$P\" apply <(printf %s \"$T\")"},
        {"\"$TANDORCTL\" -p \"$P\" apply /dev/stdin < \"$F\""},
    };
    const std::string file = scratch.file("p", profile);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // The values go in as $1 to $4 after "bash", which becomes $0, so paths and the profile
        // need no quoting inside the command strings.
        const ProgramResult result =
            run_program("/bin/bash", {"-c", "P=\"$1\" T=\"$2\" F=\"$3\" TANDORCTL=\"$4\"; " + c.command, "bash", port,
                                      profile, file, TANDORCTL_PATH});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find(applied), std::string::npos) << result.out;
    }
    const std::string fifo = scratch.path("fifo");
    // The FIFO has no writer: had tandorctl opened it before checking its type, these runs would
    // block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string refused =
        "cannot read profile " + fifo + ": it is not a plain file (a folder, a device or a pipe)";
    EXPECT_TRUE(ran_as(tandorctl({"-p", port, "-p", other.port_path(), "apply", fifo}), 2, "", refused));
    // watch refuses the same FIFO with the same message.
    EXPECT_TRUE(ran_as(tandorctl({"watch", "--apply", fifo, "--port-dir", scratch.path("")}), 2, "", refused));
    // A folder is refused as well; only the start of the message is given.
    EXPECT_TRUE(ran_as(tandorctl({"-p", port, "apply", scratch.path("")}), 2, "",
                       "cannot read profile " + scratch.path("") + ": it is not a plain file"));
}

// A controller that hangs up mid-unit: the port is gone, not the answer.
TEST(Apply, APortThatGoesAwayIsNamed) {
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    // The unit drops the line part way through apply; the result names the port as gone and exits
    // with 1.
    SimulatorProcess sim({"--hangup-after", "1"});
    const ProgramResult result = tandorctl({"-p", sim.port_path(), "apply", profile});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.out.find(sim.port_path() + ": FAILED (the port " + sim.port_path() + " went away)"),
              std::string::npos)
        << result.out;
}

// Four ports in one run: the worst result decides the exit code, and worst is not the largest
// number, as 1 outranks 6 here.
TEST(Apply, SeveralPortsRunAtOnceAndTheWorstExitCodeWins) {
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    SimulatorProcess good, misstored({"--misstore", "dist=9"}), other;
    const std::string missing = scratch.path("unplugged");
    const ProgramResult result = tandorctl({"-p", good.port_path(), "-p", misstored.port_path(), "-p", missing, "-p",
                                            other.port_path(), "apply", profile});
    // The port that failed outranks the unit that did not keep its distance.
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // One result line per port, the one that cannot be opened included.
    EXPECT_EQ(count_of(result.out, "\n"), 4) << result.out;
    EXPECT_NE(result.out.find(good.port_path() + ": OK ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(other.port_path() + ": OK ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(misstored.port_path() + ": FAILED (dist: sent 5, read back 9)"), std::string::npos)
        << result.out;
    // A missing port fails with a line saying it cannot be opened at 9600 baud.
    EXPECT_NE(result.out.find(missing + ": FAILED (cannot open port " + missing + " at 9600 baud: no such port)"),
              std::string::npos)
        << result.out;

    // One line per failed port: its result line, not a message beside it.
    EXPECT_EQ(result.err, "");

    // Without the missing port, the misstored distance's 6 is the exit code.
    const ProgramResult mismatch = tandorctl({"-p", good.port_path(), "-p", misstored.port_path(), "apply", profile});
    EXPECT_EQ(mismatch.exit_code, 6) << mismatch.err;
}

// Every port on a thread of one process: tandor-alone kills tandorctl should
// it start another. Every other unit keeps a distance of its own, which its
// result line alone must report.
TEST(Apply, ManyPortsRunInOneProcessEachWithItsOwnResult) {
    // Sixteen units; each odd one keeps dist 100 + i, so unit 3 reads back 103 and unit 15 reads
    // back 115.
    constexpr int kUnits = 16;
    Scratch scratch;
    const std::string profile = scratch.file("p", kProfile);
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    // tandor-alone gets the program to run as its first argument, followed by that program's
    // arguments.
    Args args = {TANDORCTL_PATH};
    for (int i = 0; i < kUnits; ++i) {
        Args sim_args;
        if (i % 2 == 1) sim_args = {"--misstore", "dist=" + std::to_string(100 + i)};
        sims.push_back(std::make_unique<SimulatorProcess>(sim_args));
        args.insert(args.end(), {"-p", sims.back()->port_path()});
    }
    args.insert(args.end(), {"apply", profile});
    const ProgramResult result = run_program(TANDOR_ALONE_PATH, args);
    ASSERT_EQ(result.exit_code, 6) << "killed for starting a process when -1: " << result.err;
    EXPECT_EQ(count_of(result.out, "\n"), kUnits) << result.out;
    for (int i = 0; i < kUnits; ++i) {
        const std::string expected = i % 2 == 0 ? ": OK (dist 5, lot 600, lux 1500, saved) "
                                                : ": FAILED (dist: sent 5, read back " + std::to_string(100 + i) + ") ";
        // Each expected line appears exactly once, so each port's line carries its own read-back
        // value and no other unit's.
        EXPECT_EQ(count_of(result.out, sims[i]->port_path() + expected), 1) << i << ": " << result.out;
    }
    EXPECT_EQ(result.err, "");
}

// tandorctl running in the background, its output in files, ended by SIGINT.
class Background {
public:
    // stderr to the file err, or to the descriptor err_fd when given.
    // cwd: the folder it runs in, "" for the test's.
    Background(const Args &args, const std::string &out, const std::string &err, int err_fd = -1,
               const std::string &cwd = "")
        : out_(out), err_(err) {
        // File actions run in the child in order: the chdir comes first, so a relative out or err
        // path would resolve in cwd.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err_fd >= 0) {
            // Duplicated into the child; the caller still owns err_fd and closes its own copy.
            posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        // argv[0] is the program path; posix_spawn takes char *, and the strings in args outlive
        // the call.
        std::vector<char *> argv{const_cast<char *>(TANDORCTL_PATH)};
        for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        // A failed spawn leaves pid_ at -1, so started() is false and the destructor signals
        // nothing.
        if (posix_spawn(&pid_, TANDORCTL_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A child still running is killed and reaped; once wait_exit has reaped it, pid_ is -1 and
    // this does nothing.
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
        return wait_exit();
    }

    // Its exit code once it ends by itself (-1 when it did not within the wait).
    int wait_exit() {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        // WNOHANG returns 0 while the child runs, so this polls every 10 ms until it ends or the
        // wait runs out.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Cleared once reaped, so the destructor does not signal a number the system may have
        // given another process.
        pid_ = -1;
        // A child ended by a signal also gives -1, like one that outlasted the wait.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    pid_t pid_ = -1;
    std::string out_;
    std::string err_;
};

// Simulators make links in a ports folder; watch applies to links that appear after it starts, and
// to the one named with -p at once.
TEST(Watch, AppliesToEachNewPortLogsItAndSurvivesReplugging) {
    Scratch scratch;
    mkdir(scratch.path("ports").c_str(), 0700);
    const std::string profile = scratch.file("p", kProfile);
    const std::string csv = scratch.path("results.csv");
    const std::string old_link = scratch.path("ports/old");
    const std::string named_link = scratch.path("ports/named");
    const std::string unit_link = scratch.path("ports/unit");
    // Present before watch starts and not named with -p.
    SimulatorProcess old_unit({"--link", old_link});
    SimulatorProcess named({"--link", named_link});

    // -p with watch names a port to do at start; --log gives the CSV file of results.
    Background watch({"-p", named_link, "watch", "--apply", profile, "--port-dir", scratch.path("ports"), "--log", csv},
                     scratch.path("out"), scratch.path("err"));
    ASSERT_TRUE(watch.started());
    // Named with -p although present at start: done at once.
    ASSERT_TRUE(watch.wait_for(named_link + ": OK (dist 5, lot 600, lux 1500, saved) ")) << watch.out() << watch.err();

    auto unit = std::make_unique<SimulatorProcess>(Args{"--link", unit_link});
    ASSERT_TRUE(watch.wait_for(unit_link + ": OK (")) << watch.out() << watch.err();
    // Destroying the simulator removes its link, as unplugging would.
    unit.reset();  // unplugged: the link goes away
    // Removal notices go to stderr.
    ASSERT_TRUE(watch.wait_for("tandorctl: " + unit_link + " was removed\n", true)) << watch.err();
    // The same link name comes back, now with a unit that misstores lux.
    unit = std::make_unique<SimulatorProcess>(Args{"--link", unit_link, "--misstore", "lux=7"});
    ASSERT_TRUE(watch.wait_for(unit_link + ": FAILED (lux: sent 1500, read back 7) ")) << watch.out() << watch.err();

    // Each unit reads the profile again: one that no longer reads sends nothing.
    unit.reset();
    ASSERT_TRUE(watch.wait_for("tandorctl: " + unit_link + " was removed\n", true, 2)) << watch.err();
    scratch.file("p", "format = tandor-profile 1\ndist = 300\n");
    unit = std::make_unique<SimulatorProcess>(Args{"--link", unit_link});
    ASSERT_TRUE(watch.wait_for(unit_link + ": FAILED (" + profile +
                               ":2: dist 300 is out of range (0 to 255); nothing was sent) "))
        << watch.out() << watch.err();
    unit->stop();
    EXPECT_EQ(count_of(unit->wire_log(), " RX "), 0) << unit->wire_log();

    // Ended by SIGINT with failed units, watch exits with 2; the tests below, where every unit
    // passes, expect 0.
    EXPECT_EQ(watch.interrupt(), 2) << watch.err();
    const std::string out = watch.out();
    // Four units: named and the first plug succeed, the misstore and the bad profile fail. Four
    // result lines plus this summary make the five lines.
    EXPECT_NE(out.find("watch ended: 4 units, 2 OK, 2 failed\n"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "\n"), 5) << out;

    const std::string log = read_file(csv);
    // A header row plus four rows: five lines.
    EXPECT_EQ(log.rfind("timestamp,port,serial,result,detail,seconds\n", 0), 0u) << log;
    EXPECT_EQ(count_of(log, "\n"), 5) << log;
    // The serial column is empty; the detail is quoted because it holds commas.
    EXPECT_NE(log.find("," + unit_link + ",,OK,\"dist 5, lot 600, lux 1500, saved\","), std::string::npos) << log;
    EXPECT_NE(log.find("," + unit_link + ",,FAILED,\"lux: sent 1500, read back 7\","), std::string::npos) << log;
    // Named with -p and present at start, yet done only once.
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
    // terminal is the side the test reads; side becomes watch's stderr, so watch sees a terminal.
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    // Non-blocking, so reads return at once and the loop can give up at the deadline.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    {
        Background watch({"watch", "--apply", profile, "--port-dir", scratch.path("ports")}, scratch.path("out"), "",
                         side);
        // Closes the test's copy; the child keeps its own.
        close(side);
        ASSERT_TRUE(watch.started());
        // A port that is there before watch has looked is left alone: wait for it to look.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        char buffer[4096];
        // Collects what watch writes to the terminal until "for new ports" shows it has begun to
        // look.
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
        // Drains what is left after watch has ended.
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, std::size_t(n));
    }
    close(terminal);
    // A spinner frame at the start of the line, naming the one unit being worked on.
    EXPECT_NE(shown.find("\r| applying to 1 unit"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[K"), std::string::npos) << shown;  // cleared before the line
}

// Another user, made up: nobody of that number need exist.
constexpr uid_t kOtherUser = 1000;

// scratch/shared: sticky, and anyone may write it (as /tmp).
void make_shared_folder(const Scratch &scratch) {
    // mkdir's mode is cut by the umask and chmod's is not, so chmod sets sticky and world-writable
    // exactly.
    mkdir(scratch.path("shared").c_str(), 0700);
    chmod(scratch.path("shared").c_str(), 01777);
}

// A link at name to scratch/guarded (root's file), planted by another user.
void plant_link(const Scratch &scratch, const std::string &name) {
    // Removed first: symlink fails on a name that already exists.
    std::filesystem::remove(scratch.path(name));
    scratch.file("guarded", "guarded\n");
    symlink(scratch.path("guarded").c_str(), scratch.path(name).c_str());
    // lchown changes the link itself, not its target; giving it to another user takes root, which
    // these tests expect to have.
    EXPECT_EQ(lchown(scratch.path(name).c_str(), kOtherUser, kOtherUser), 0);
}

// What dump and watch say of such a link.
std::string planted_link_refusal(const Scratch &scratch) {
    // Follows the kernel's protected-symlinks rule: in a sticky, world-writable folder a link is
    // followed only if it belongs to the follower or to the folder's owner.
    return "a link of uid 1000 in " + scratch.path("shared") +
           ", a sticky folder that anyone may write (of uid 0): not followed, as the system would not follow it for "
           "uid 0";
}

// A CSV row that cannot be written is said at once, and watch ends with
// exit code 7 after the units under way rather than lose more rows.
TEST(Watch, ALogRowThatCannotBeWrittenEndsTheWatch) {
    const struct {
        const char *name;
        std::function<std::string(const Scratch &)> log;  // gives --log FILE
        std::function<void(const Scratch &)> break_it;    // once watch has begun
        std::function<std::string(const Scratch &)> reason;
    } cases[] = {
        {"a full disk", [](const Scratch &) { return std::string("/dev/full"); }, [](const Scratch &) {},
         [](const Scratch &) { return std::string("No space left on device"); }},
        {"a removed folder",
         [](const Scratch &scratch) {
             // Exists at start, so watch takes the log; break_it then removes the folder.
             mkdir(scratch.path("logs").c_str(), 0700);
             return scratch.path("logs/units.csv");
         },
         [](const Scratch &scratch) { std::filesystem::remove_all(scratch.path("logs")); },
         [](const Scratch &) { return std::string("No such file or directory"); }},
        {"a link planted by another user in a sticky folder anyone may write",
         [](const Scratch &scratch) { return scratch.path("shared/units.csv"); },
         [](const Scratch &scratch) { plant_link(scratch, "shared/units.csv"); }, planted_link_refusal},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh scratch folder, shared folder and watch.
        Scratch scratch;
        mkdir(scratch.path("ports").c_str(), 0700);
        make_shared_folder(scratch);
        const std::string profile = scratch.file("p", "format = tandor-profile 1\ndist = 5\n");
        const std::string log = c.log(scratch);
        Background watch({"watch", "--apply", profile, "--port-dir", scratch.path("ports"), "--log", log},
                         scratch.path("out"), scratch.path("err"));
        // Waits for watch to be running before breaking the log, so the log is accepted at start
        // and fails only on the row.
        ASSERT_TRUE(watch.wait_for("for new ports", true)) << watch.err();
        c.break_it(scratch);
        const std::string unit_link = scratch.path("ports/unit");
        SimulatorProcess unit({"--link", unit_link});
        // Watch ends by itself with 7; no SIGINT is sent.
        EXPECT_EQ(watch.wait_exit(), 7) << watch.err();
        EXPECT_NE(watch.err().find("tandorctl: cannot write log " + log + ": " + c.reason(scratch) + "; the row for " +
                                   unit_link + " is lost, watch ends\n"),
                  std::string::npos)
            << watch.err();
        // The unit still succeeded and counts in the summary; only its row was lost.
        EXPECT_NE(watch.out().find(unit_link + ": OK (dist 5) "), std::string::npos) << watch.out();
        EXPECT_NE(watch.out().find("watch ended: 1 unit, 1 OK, 0 failed\n"), std::string::npos) << watch.out();
    }
}

// Each unit's row on a line of its own, whatever the log held before: a
// header first in an empty log, a line end after a last row left without one.
TEST(Watch, EachRowHasALineOfItsOwn) {
    // The header watch writes first into an empty log.
    const std::string kHeader = "timestamp,port,serial,result,detail,seconds\n";
    const struct {
        const char *name;
        std::string before;
        std::string kept;  // what the row follows
    } cases[] = {
        {"an empty log", "", kHeader},
        {"a closed last row", kHeader + "earlier\n", kHeader + "earlier\n"},
        {"a last row without its line end", kHeader + "earlier", kHeader + "earlier\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        mkdir(scratch.path("ports").c_str(), 0700);
        const std::string profile = scratch.file("p", "format = tandor-profile 1\ndist = 5\n");
        const std::string log = scratch.path("units.csv");
        // The log is filled with the case's text before watch opens it.
        std::ofstream(log) << c.before;
        Background watch({"watch", "--apply", profile, "--port-dir", scratch.path("ports"), "--log", log},
                         scratch.path("out"), scratch.path("err"));
        ASSERT_TRUE(watch.wait_for("for new ports", true)) << watch.err();
        const std::string unit_link = scratch.path("ports/unit");
        SimulatorProcess unit({"--link", unit_link});
        ASSERT_TRUE(watch.wait_for(unit_link + ": OK (dist 5) ")) << watch.out() << watch.err();
        EXPECT_EQ(watch.interrupt(), 0) << watch.err();
        const std::string rows = read_file(log);
        // What the log held before stays as it was, a missing line end made good.
        EXPECT_EQ(rows.substr(0, c.kept.size()), c.kept) << rows;
        // The only newline after the kept part is the last byte: one row, ended by a newline.
        EXPECT_EQ(rows.find('\n', c.kept.size()), rows.size() - 1) << rows;
        // The detail "dist 5" has no comma, so it is not quoted.
        EXPECT_NE(rows.find("," + unit_link + ",,OK,dist 5,", c.kept.size()), std::string::npos) << rows;
    }
}

// A disk that fills in the middle of a row: the part that was written is
// cut off again, so that the log stays a CSV of whole rows.
TEST(Watch, ARowCutShortByAFullDiskIsTakenBackOut) {
    Scratch scratch;
    const std::string small = scratch.path("small");
    mkdir(small.c_str(), 0700);
    // A file system of two pages, mounted in a mount namespace of this process's own.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0) {
        GTEST_SKIP() << "no small file system of its own here: " << std::strerror(errno);
    }
    // A guard whose deleter detaches the mount when the test ends on any path, failed assertions
    // included.
    const std::unique_ptr<const char, void (*)(const char *)> unmount(small.c_str(),
                                                                      [](const char *at) { umount2(at, MNT_DETACH); });
    // Rows that leave 10 bytes of it free: the next row goes in part.
    std::string rows = "timestamp,port,serial,result,detail,seconds\n";
    const std::string head = "2026-12-17T09:00:00Z,/dev/ttyUSB0,,OK,\"", tail = "\",0.100\n";
    // The header is 44 bytes; the x's pad the file to 8192 - 10 = 8182 bytes, leaving 10 free on
    // the two-page 8 KiB tmpfs, fewer than any row needs.
    rows += head + std::string(8192 - 10 - rows.size() - head.size() - tail.size(), 'x') + tail;
    const std::string log = small + "/units.csv";
    std::ofstream(log) << rows;
    // The padding fits whole before watch starts.
    ASSERT_EQ(read_file(log), rows);

    mkdir(scratch.path("ports").c_str(), 0700);
    const std::string profile = scratch.file("p", "format = tandor-profile 1\ndist = 5\n");
    Background watch({"watch", "--apply", profile, "--port-dir", scratch.path("ports"), "--log", log},
                     scratch.path("out"), scratch.path("err"));
    ASSERT_TRUE(watch.wait_for("for new ports", true)) << watch.err();
    const std::string unit_link = scratch.path("ports/unit");
    SimulatorProcess unit({"--link", unit_link});
    EXPECT_EQ(watch.wait_exit(), 7) << watch.err();
    EXPECT_NE(watch.err().find("tandorctl: cannot write log " + log + ": No space left on device; the row for " +
                               unit_link + " is lost, watch ends\n"),
              std::string::npos)
        << watch.err();
    const std::string kept = read_file(log);
    // The log must equal what it held before, byte for byte; a failure prints its last 20
    // characters.
    EXPECT_TRUE(kept == rows) << "ends in " << testing::PrintToString(kept.substr(rows.size() - 20));
}

// The processes that do the units get the ports by their full path.
TEST(Watch, ARelativePortFolderIsTakenFromWhereWatchStarts) {
    Scratch scratch;
    mkdir(scratch.path("ports").c_str(), 0700);
    const std::string profile = scratch.file("p", "format = tandor-profile 1\ndist = 5\n");
    // Runs in the scratch folder with the relative names "p" and "ports".
    Background watch({"watch", "--apply", "p", "--port-dir", "ports"}, scratch.path("out"), scratch.path("err"), -1,
                     scratch.path(""));
    ASSERT_TRUE(watch.wait_for("for new ports", true)) << watch.err();
    SimulatorProcess unit({"--link", scratch.path("ports/unit")});
    // The result line names the port by its full path.
    EXPECT_TRUE(watch.wait_for(scratch.path("ports/unit") + ": OK (dist 5) ")) << watch.out() << watch.err();
    EXPECT_EQ(watch.interrupt(), 0) << watch.err();
}

// Port names come from folders anyone may fill: one holding " (", a control
// character or a letter beyond ASCII is shown so that the line still reads.
struct NameCase {
    std::string name;
    std::string shown;  // on the screen, after the folder
    std::string json;   // in JSON, after the folder
};

const NameCase kNameCases[] = {
    {"east (wing)", "east (wing)\"", "east (wing)"},
    {"lamp\x1b[31m", "lamp\\x1B[31m\"", "lamp\\u001b[31m"},
    {"lamp\xC3\xA9", "lamp\xC3\xA9", "lamp\xC3\xA9"},
    // A byte that is not UTF-8, told apart from the character of its number.
    {"lamp\xFF", "lamp\\xFF\"", "lamp\\udcff"},
    // A right-to-left override would turn the rest of the line around.
    {"lamp\xE2\x80\xAE"
     "2",
     "lamp\\xE2\\x80\\xAE2\"", "lamp\\u202e2"},
};

TEST(PortNames, ResultLinesAndLogsShowThemWhole) {
    Scratch scratch;
    mkdir(scratch.path("ports").c_str(), 0700);
    const std::string profile = scratch.file("p", "format = tandor-profile 1\ndist = 5\n");
    const std::string csv = scratch.path("units.csv");
    // When the screen form is quoted, the opening quote comes before the folder, so the whole path
    // sits inside the quotes.
    const auto shown = [&](const NameCase &c) {
        return c.shown.back() == '"' ? "\"" + scratch.path("ports/") + c.shown : scratch.path("ports/") + c.shown;
    };
    Background watch({"watch", "--apply", profile, "--port-dir", scratch.path("ports"), "--log", csv},
                     scratch.path("out"), scratch.path("err"));
    ASSERT_TRUE(watch.wait_for("for new ports", true)) << watch.err();
    std::vector<std::unique_ptr<SimulatorProcess>> units;
    for (const NameCase &c : kNameCases) {
        const std::string link = scratch.path("ports/") + c.name;
        units.push_back(std::make_unique<SimulatorProcess>(Args{"--link", link}));
        // watch applies to each new link as it appears.
        EXPECT_TRUE(watch.wait_for(shown(c) + ": OK (dist 5) ")) << watch.out();
        // A one-shot apply on the same link shows the name the same way.
        const ProgramResult applied = tandorctl({"-p", link, "apply", profile});
        EXPECT_EQ(applied.out.rfind(shown(c) + ": OK (dist 5) ", 0), 0u) << applied.out;
        const ProgramResult json = tandorctl({"--json", "-p", link, "apply", profile});
        // The JSON port field carries the JSON-escaped form.
        EXPECT_NE(json.out.find(",\"port\":\"" + scratch.path("ports/") + c.json + "\","), std::string::npos)
            << json.out;
        // Several ports: the line of a port that failed to start names it the same way.
        const ProgramResult several = tandorctl({"-p", link + " (gone)", "-p", link, "apply", profile});
        const std::string gone =
            scratch.path("ports/") + c.shown.substr(0, c.shown.find_last_not_of('"') + 1) + " (gone)";
        EXPECT_NE(several.out.find("\"" + gone + "\": FAILED (cannot open port \"" + gone +
                                   "\" at 9600 baud: no such port) "),
                  std::string::npos)
            << several.out;
    }
    EXPECT_EQ(watch.interrupt(), 0) << watch.err();
    const std::string log = read_file(csv);
    // One OK row per name case: five.
    EXPECT_EQ(count_of(log, ",OK,dist 5,"), int(std::size(kNameCases))) << log;
    // The CSV keeps a name with a space and parentheses unquoted, as it holds no comma.
    EXPECT_NE(log.find("," + scratch.path("ports/east (wing)") + ",,OK,dist 5,"), std::string::npos) << log;
}

// Each plain line is a /dev path; JSON has one object per line, its port field starting with
// "tty".
TEST(Ports, ListsDevicePathsWithoutOpeningThem) {
    const ProgramResult plain = tandorctl({"ports"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    std::istringstream lines(plain.out);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
    const ProgramResult json = tandorctl({"--json", "ports"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(count_of(json.out, "{\"port\":\"tty"), count_of(plain.out, "\n")) << json.out;
}

// Every mistake exits with 2, gives its reason after "tandorctl: " on stderr, and sends nothing to
// the unit.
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
        {{"-p", port, "-p", port, "apply", profile}, "the port " + port + " is named twice (-p " + port + ")"},
        {{"-p", port, "-p", scratch.path("link"), "apply", profile},
         "the port " + scratch.path("link") + " is named twice (-p " + port + ")"},
        {{"apply", profile}, "no port given"},
        {{"-p", port, "apply"}, "apply: missing FILE"},
        {{"watch", "--apply", profile, "--log", scratch.path("no/such/dir/log.csv")},
         "cannot write log " + scratch.path("no/such/dir/log.csv") + ": No such file or directory"},
        // Refused before the port folder is looked at: a watch that took the
        // link would end on the folder instead.
        {{"watch", "--apply", profile, "--log", scratch.path("shared/planted"), "--port-dir", scratch.path("nowhere")},
         "cannot write log " + scratch.path("shared/planted") + ": " + planted_link_refusal(scratch)},
        {{"watch", "--apply", profile, "--port-dir", scratch.path("nowhere")},
         "cannot read port directory " + scratch.path("nowhere")},
        {{"--simulate", "watch", "--apply", profile}, "watch waits for real ports; it excludes --simulate"},
    };
    // A link to the same port, so "named twice" is found through links; the reason names the
    // second -p as given, the first in parentheses.
    symlink(port.c_str(), scratch.path("link").c_str());
    make_shared_folder(scratch);
    // The planted link the --log case refuses; guarded must stay unchanged.
    plant_link(scratch, "shared/planted");
    for (const auto &c : cases) {
        const ProgramResult result = tandorctl(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.reason;
        EXPECT_NE(result.err.find("tandorctl: " + c.reason), std::string::npos) << result.err;
    }
    EXPECT_EQ(read_file(scratch.path("guarded")), "guarded\n");
    sim.stop();
    EXPECT_EQ(count_of(sim.wire_log(), " RX "), 0) << sim.wire_log();
}

// A unit that never answers: exit code 3, and no file, not even a temporary one, is left in
// scratch.
TEST(Dump, SilentControllerLeavesNoProfileBehind) {
    Scratch scratch;
    SimulatorProcess sim({"--no-answer"});
    const std::string file = scratch.path("unit.profile");
    const ProgramResult result = tandorctl({"-p", sim.port_path(), "dump", file});
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_NE(result.err.find("dump " + file + ": dist: the controller did not answer"), std::string::npos)
        << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path(""))) << "left behind in " << scratch.path("");
}

// What a fresh simulated unit holds, as --simulate dump at the end also shows.
constexpr char kFactorySettings[] = "format = tandor-profile 1\ndist = 8\nlot = 300\nlux = 3000\nsave = no\n";

// The error_code overloads give false for a missing path instead of throwing.
bool is_link_to(const std::string &link, const std::string &target) {
    std::error_code error;
    return std::filesystem::is_symlink(link, error) && std::filesystem::read_symlink(link, error) == target;
}

// lstat does not follow a link; a missing path gives 0, which matches no file type.
mode_t mode_of(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Owner and group of path, not following a link.
std::pair<uid_t, gid_t> owner_of(const std::string &path) {
    struct stat info {};
    // (-1, -1) when the path cannot be read.
    return lstat(path.c_str(), &info) == 0 ? std::pair{info.st_uid, info.st_gid} : std::pair{uid_t(-1), gid_t(-1)};
}

// What dump writes to: a link's target, never the link, and only a link the
// system would follow; a regular file through a temporary file beside it,
// whole, with the old file's owner, group and mode; a device or a pipe
// straight through, but never the port being read; standard output; never
// a folder. The
// temporary file is made under a name of its own: nothing of that name is
// followed or removed. A file that cannot be written fails before the port
// is opened, with exit code 7.
TEST(Dump, WritesWhereTheNameLeadsAndReplacesFilesWhole) {
    Scratch scratch;
    SimulatorProcess sim;
    // chmod runs after chown because a change of owner may clear set-ID bits.
    const auto planted = [&](const std::string &name, const std::string &text, mode_t mode, uid_t owner = 0) {
        const std::string path = scratch.file(name, text);
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
        chmod(path.c_str(), mode);
        return path;
    };
    // Sticky folders: one anyone may write (as /tmp), one of another user,
    // one only its group may write.
    const auto folder = [&](const std::string &name, mode_t mode, uid_t owner) {
        mkdir(scratch.path(name).c_str(), 0700);
        EXPECT_EQ(chown(scratch.path(name).c_str(), owner, owner), 0);
        chmod(scratch.path(name).c_str(), mode);
    };
    // Root's folder anyone may write, another user's folder anyone may write, and root's folder
    // only its group may write.
    folder("shared", 01777, 0);
    folder("theirs", 01777, kOtherUser);
    folder("group", 01775, 0);
    const auto link_of = [&](const std::string &link, const std::string &target, uid_t owner) {
        symlink(target.c_str(), scratch.path(link).c_str());
        EXPECT_EQ(lchown(scratch.path(link).c_str(), owner, owner), 0);
        return scratch.path(link);
    };
    // Any suffix added to a name this long would pass NAME_MAX.
    const std::string longest(NAME_MAX, 'n');
    int terminal = -1, side = -1;
    char side_name[64] = {};
    // side_name gets the device path of the pty; raw mode stops output processing, so "\n" is not
    // turned into "\r\n".
    ASSERT_EQ(openpty(&terminal, &side, side_name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(side, &raw);
    cfmakeraw(&raw);
    tcsetattr(side, TCSANOW, &raw);
    // Non-blocking, so drained stops once nothing is waiting.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    const std::string pty = side_name;
    const std::string fifo = scratch.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing: dump's open never waits, and what it
    // wrote stays in the pipe.
    const int fifo_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo_end, 0);
    // Reads until read returns 0, or -1 once a non-blocking end is empty.
    const auto drained = [](int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
        return text;
    };

    const struct {
        const char *name;
        std::function<std::string()> prepare;  // gives FILE
        int exit_code;
        std::function<void(const ProgramResult &)> check;
    } cases[] = {
        {"a file keeps its mode", [&] { return planted("kept", "old\n", 0600); }, 0,
         [&](const ProgramResult &) {
             EXPECT_EQ(settings_of(read_file(scratch.path("kept"))), kFactorySettings);
             // Still a regular file, and the 0600 of the old file, not the default a new file
             // gets.
             EXPECT_EQ(mode_of(scratch.path("kept")), S_IFREG | 0600);
         }},
        {"a file of another user keeps its owner, group and mode",
         [&] { return planted("users", "old\n", 0600, kOtherUser); }, 0,
         [&](const ProgramResult &) {
             EXPECT_EQ(settings_of(read_file(scratch.path("users"))), kFactorySettings);
             EXPECT_EQ(mode_of(scratch.path("users")), S_IFREG | 0600);
             EXPECT_EQ(owner_of(scratch.path("users")), std::pair(kOtherUser, gid_t(kOtherUser)));
         }},
        {"a set-user-ID file of another user stays theirs, with its bits",
         [&] { return planted("setid", "old\n", 06755, kOtherUser); }, 0,
         [&](const ProgramResult &) {
             EXPECT_EQ(settings_of(read_file(scratch.path("setid"))), kFactorySettings);
             // Both set-ID bits kept, because the owner could be given back.
             EXPECT_EQ(mode_of(scratch.path("setid")), S_IFREG | 06755);
             EXPECT_EQ(owner_of(scratch.path("setid")), std::pair(kOtherUser, gid_t(kOtherUser)));
         }},
        {"a link of another user in a sticky folder anyone may write is refused",
         [&] {
             planted("guarded", "guarded\n", 0600);
             // Another user's link in root's world-writable sticky folder: refused with 7, the
             // target untouched.
             return link_of("shared/planted", scratch.path("guarded"), kOtherUser);
         },
         7,
         [&](const ProgramResult &result) {
             EXPECT_EQ(read_file(scratch.path("guarded")), "guarded\n");
             EXPECT_NE(result.err.find("cannot write " + scratch.path("shared/planted") + ": " +
                                       planted_link_refusal(scratch)),
                       std::string::npos)
                 << result.err;
         }},
        {"such a link is refused at the end of a chain too",
         [&] {
             link_of("shared/planted2", scratch.path("guarded"), kOtherUser);
             // Root's own link in scratch leads to the planted one, which is still refused.
             return link_of("chain", scratch.path("shared/planted2"), 0);
         },
         7, [&](const ProgramResult &) { EXPECT_EQ(read_file(scratch.path("guarded")), "guarded\n"); }},
        {"a link of one's own there is followed",
         [&] {
             planted("mine", "old\n", 0600);
             // Root's own link in the shared folder is followed.
             return link_of("shared/mine", scratch.path("mine"), 0);
         },
         0, [&](const ProgramResult &) { EXPECT_EQ(settings_of(read_file(scratch.path("mine"))), kFactorySettings); }},
        {"a link of the folder's owner is followed",
         [&] {
             planted("owners", "old\n", 0600);
             // The link's owner also owns the folder, so it is followed.
             return link_of("theirs/link", scratch.path("owners"), kOtherUser);
         },
         0,
         [&](const ProgramResult &) { EXPECT_EQ(settings_of(read_file(scratch.path("owners"))), kFactorySettings); }},
        {"a link of another user in a sticky folder not open to all is followed",
         [&] {
             planted("grouped", "old\n", 0600);
             // 01775 is sticky but not writable by all, so the rule does not apply.
             return link_of("group/link", scratch.path("grouped"), kOtherUser);
         },
         0,
         [&](const ProgramResult &) { EXPECT_EQ(settings_of(read_file(scratch.path("grouped"))), kFactorySettings); }},
        {"a name as long as a name may be", [&] { return planted(longest, "old\n", 0640); }, 0,
         [&](const ProgramResult &) {
             EXPECT_EQ(settings_of(read_file(scratch.path(longest))), kFactorySettings);
             EXPECT_EQ(mode_of(scratch.path(longest)), S_IFREG | 0640);
         }},
        {"a new file as long as a name may be", [&] { return scratch.path(std::string(NAME_MAX, 'm')); }, 0,
         [&](const ProgramResult &) {
             EXPECT_EQ(settings_of(read_file(scratch.path(std::string(NAME_MAX, 'm')))), kFactorySettings);
         }},
        {"the port being read is refused", [&] { return sim.port_path(); }, 7,
         [&](const ProgramResult &result) {
             EXPECT_NE(result.err.find("cannot write " + sim.port_path() + ": it is the controller's port"),
                       std::string::npos)
                 << result.err;
         }},
        {"so is a link to it", [&] { return link_of("port", sim.port_path(), 0); }, 7,
         [&](const ProgramResult &result) {
             // A link to the port is refused too.
             EXPECT_NE(result.err.find(": it is the controller's port"), std::string::npos) << result.err;
         }},
        {"a new file", [&] { return scratch.path("new"); }, 0,
         [&](const ProgramResult &) { EXPECT_EQ(settings_of(read_file(scratch.path("new"))), kFactorySettings); }},
        {"a link leads to its file",
         [&] {
             planted("target", "old\n", 0640);
             // A relative target resolves in the link's folder; the link stays and its target is
             // replaced.
             symlink("target", scratch.path("link").c_str());
             return scratch.path("link");
         },
         0,
         [&](const ProgramResult &) {
             EXPECT_TRUE(is_link_to(scratch.path("link"), "target"));
             EXPECT_EQ(settings_of(read_file(scratch.path("target"))), kFactorySettings);
             EXPECT_EQ(mode_of(scratch.path("target")), S_IFREG | 0640);
         }},
        {"a dangling link makes its file",
         [&] {
             // A link to a missing file makes that file and keeps the link.
             symlink(scratch.path("made").c_str(), scratch.path("dangling").c_str());
             return scratch.path("dangling");
         },
         0,
         [&](const ProgramResult &) {
             EXPECT_TRUE(is_link_to(scratch.path("dangling"), scratch.path("made")));
             EXPECT_EQ(settings_of(read_file(scratch.path("made"))), kFactorySettings);
         }},
        {"a link at the old temporary name is not followed",
         [&] {
             planted("victim", "victim\n", 0600);
             // A link at the name a.profile plus .tmp must not be written through or removed:
             // victim stays unchanged.
             symlink(scratch.path("victim").c_str(), scratch.path("a.profile.tmp").c_str());
             return scratch.path("a.profile");
         },
         0,
         [&](const ProgramResult &) {
             EXPECT_EQ(read_file(scratch.path("victim")), "victim\n");
             EXPECT_TRUE(is_link_to(scratch.path("a.profile.tmp"), scratch.path("victim")));
             EXPECT_EQ(settings_of(read_file(scratch.path("a.profile"))), kFactorySettings);
         }},
        {"a folder at the old temporary name stays",
         [&] {
             // A folder at that name is left in place while the dump still lands.
             mkdir(scratch.path("b.profile.tmp").c_str(), 0700);
             return scratch.path("b.profile");
         },
         0,
         [&](const ProgramResult &) {
             EXPECT_TRUE(std::filesystem::is_directory(scratch.path("b.profile.tmp")));
             EXPECT_EQ(settings_of(read_file(scratch.path("b.profile"))), kFactorySettings);
         }},
        {"a FIFO is written straight through", [&] { return fifo; }, 0,
         [&](const ProgramResult &) {
             // The FIFO stays a FIFO, and the dump is read from the end the test holds open.
             EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
             EXPECT_EQ(settings_of(drained(fifo_end)), kFactorySettings);
         }},
        {"a terminal device through a link is written straight through",
         [&] {
             // A link to the pty's device; the link stays and the text arrives on the terminal
             // side.
             symlink(pty.c_str(), scratch.path("tty").c_str());
             return scratch.path("tty");
         },
         0,
         [&](const ProgramResult &) {
             EXPECT_TRUE(is_link_to(scratch.path("tty"), pty));
             EXPECT_TRUE(S_ISCHR(mode_of(pty)));
             std::string shown;
             // Polls up to 100 times, 10 ms apart, for the last line, "save = no".
             for (int tries = 0; tries < 100 && shown.find("save = no\n") == std::string::npos; ++tries) {
                 shown += drained(terminal);
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
             EXPECT_EQ(settings_of(shown), kFactorySettings);
         }},
        {"- is standard output", [] { return std::string("-"); }, 0,
         [&](const ProgramResult &result) {
             EXPECT_EQ(settings_of(result.out), kFactorySettings);
             // "-" means stdout and never makes a file named -.
             EXPECT_FALSE(std::filesystem::exists(scratch.path("-")));
         }},
        {"a link to /dev/stdout is standard output",
         [&] {
             // Through this link the dump reaches the run's stdout, and the link stays.
             symlink("/dev/stdout", scratch.path("out").c_str());
             return scratch.path("out");
         },
         0,
         [&](const ProgramResult &result) {
             EXPECT_EQ(settings_of(result.out), kFactorySettings);
             EXPECT_TRUE(is_link_to(scratch.path("out"), "/dev/stdout"));
         }},
        {"a folder is refused",
         [&] {
             mkdir(scratch.path("folder").c_str(), 0700);
             return scratch.path("folder");
         },
         7,
         [&](const ProgramResult &result) {
             EXPECT_NE(result.err.find("cannot write " + scratch.path("folder") + ": it is a folder"),
                       std::string::npos)
                 << result.err;
             // The folder is refused and left empty.
             EXPECT_TRUE(std::filesystem::is_empty(scratch.path("folder")));
         }},
        {"a folder that is not there", [&] { return scratch.path("none/unit.profile"); }, 7,
         [&](const ProgramResult &result) {
             // A path into a folder that does not exist fails with 7 and the system's error text.
             EXPECT_NE(
                 result.err.find("cannot write " + scratch.path("none/unit.profile") + ": No such file or directory"),
                 std::string::npos)
                 << result.err;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.prepare();
        // Counted before each run, so a refused case shows as no new received bytes.
        const int sent_before = count_of(sim.wire_log(), " RX ");
        // Run inside scratch, so anything dump made by a relative name would land where the final
        // check looks.
        const ProgramResult result =
            run_program_in(scratch.path(""), TANDORCTL_PATH, {"-p", sim.port_path(), "dump", file});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        c.check(result);
        // A file that cannot be written is found out before anything is sent.
        if (c.exit_code != 0) {
            EXPECT_EQ(count_of(sim.wire_log(), " RX "), sent_before) << sim.wire_log();
        }
    }
    close(fifo_end);
    close(terminal);
    close(side);
    // Every temporary file went into place or away.
    for (const auto &entry : std::filesystem::directory_iterator(scratch.path(""))) {
        // A name beginning with a dot is taken as a leftover temporary file.
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// Where the owner cannot be given back (here: in a user namespace of its own,
// where the file's owner has no number), the set-ID bits go with it.
TEST(Dump, SetIdBitsGoWhereTheOwnerCannotBeKept) {
    // Probes whether this system allows an unprivileged user namespace; if not, the test is
    // skipped.
    const ProgramResult probe = run_program("/usr/bin/unshare", {"--user", "--map-root-user", "/bin/true"});
    if (probe.exit_code != 0) GTEST_SKIP() << "no user namespace here: " << probe.err;
    Scratch scratch;
    SimulatorProcess sim;
    const std::string file = scratch.file("setid", "old\n");
    ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(file.c_str(), 06755), 0);
    // Inside the namespace uid 1000 has no number, so its owner cannot be given back: the file is
    // the caller's, uid 0 outside, and 06755 loses its set-ID bits to 0755.
    const ProgramResult result = run_program(
        "/usr/bin/unshare", {"--user", "--map-root-user", TANDORCTL_PATH, "-p", sim.port_path(), "dump", file});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(settings_of(read_file(file)), kFactorySettings);
    EXPECT_EQ(mode_of(file), S_IFREG | 0755);
    EXPECT_EQ(owner_of(file), std::pair(uid_t(0), gid_t(0)));
}

// --simulate dumps without any port, giving the factory settings.
TEST(Provisioning, SimulateDumpsTheFactorySettings) {
    const ProgramResult result = tandorctl({"--simulate", "dump"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(settings_of(result.out), "format = tandor-profile 1\ndist = 8\nlot = 300\nlux = 3000\nsave = no\n");
}

}  // namespace
