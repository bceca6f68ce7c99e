// tandorctl when things go wrong: why a port would not open, a damaged
// answer, a port that went away; and the wording of port errors.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "port_failure.h"
#include "program_check.h"
#include "run_program.h"
#include "port_holder.h"
#include "simulator_process.h"

namespace {

using tandor::test::PortHolder;
using tandor::test::ProgramResult;
using tandor::test::ran_as;
using tandor::test::run_program;
using tandor::test::SimulatorProcess;
using Args = std::vector<std::string>;

// The exact wording for a permission failure, shared by the permission test and the errno table
// below so that both check the same words.
constexpr char kDialoutFix[] = "permission denied (add your user to the dialout group and log in again)";

// Puts "-p PORT" ahead of the caller's words, so {"get","dist"} runs as {"-p", port, "get",
// "dist"}; args is taken by value, so the caller's vector is left unchanged.
ProgramResult tandorctl_on(const std::string &port, Args args) {
    args.insert(args.begin(), {"-p", port});
    return run_program(TANDORCTL_PATH, args);
}

// One misbehaviour of the simulator (sim_args), the command run against it, and the exit code,
// stdout and stderr that tandorctl must give.
struct FaultCase {
    const char *name;
    Args sim_args;
    Args command;
    int exit_code;
    std::string out;
    std::string err;  // after "tandorctl: "; "%s" stands for the port; empty: nothing on stderr
};

// Lets gtest print a case by its name instead of as raw bytes.
std::ostream &operator<<(std::ostream &out, const FaultCase &c) { return out << c.name; }

// Replaces only the first "%s" with the port path; text without "%s" comes back unchanged, so "get
// lot: the port %s went away" becomes "get lot: the port P went away" for a port P.
std::string with_port(std::string text, const std::string &port) {
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, port);
    return text;
}

// An empty fixture, needed only so that TEST_P and the suite instantiation below have a type to
// attach to.
class Faults : public testing::TestWithParam<FaultCase> {};

// The simulator's frame data, field by field.
const std::string kFrameFields = "value_0 4660\nbyte_5 165\nbyte_6 90\nvalue_7 305419896\nbyte_11 156\nbyte_18 231\n";

// Each case starts its own simulator with its fault switches, so a fault never carries into the
// next case; an empty err means stderr must be empty, and otherwise the expected text is
// "tandorctl: " plus err with the live pty path put in.
TEST_P(Faults, ExitCodeAndMessage) {
    const FaultCase &c = GetParam();
    SimulatorProcess sim(c.sim_args);
    const ProgramResult result = tandorctl_on(sim.port_path(), c.command);
    EXPECT_TRUE(
        ran_as(result, c.exit_code, c.out, c.err.empty() ? "" : "tandorctl: " + with_port(c.err, sim.port_path())));
}

// Two set/get pairs; only the gets print, so a run that takes every answer prints exactly
// "4\n1500\n".
const std::vector<std::string> kWriteAndReadBack = {"set", "dist", "4",    "get", "dist",
                                                    "set", "lux",  "1500", "get", "lux"};

// Exit codes in these cases: 5 for a damaged or foreign answer, 3 for no answer, 1 for a port that
// hung up. In hang_up the first get is answered ("8\n"), get lot hits the hangup, and get lux
// never runs, because the first failure ends the run. The "--ack-data", "--spare-data" and
// "--echo" rows must all succeed with the same output. The lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Simulator, Faults,
    testing::Values(
        FaultCase{"wrong_reply",
                  {"--wrong-reply"},
                  {"get", "lot"},
                  5,
                  "",
                  "get lot: the controller's answer was damaged or not for this command"},
        FaultCase{"bad_checksum_status",
                  {"--bad-checksum"},
                  {"status"},
                  5,
                  "",
                  "status: the controller's answer was damaged or not for this command (dist)"},
        FaultCase{"hang_up",
                  {"--hangup-after", "1"},
                  {"get", "dist", "get", "lot", "get", "lux"},
                  1,
                  "8\n",
                  "get lot: the port %s went away"},
        FaultCase{"hang_up_before_a_switch",
                  {"--hangup-after", "0"},
                  {"get", "dist", "light", "on"},
                  1,
                  "",
                  "get dist: the port %s went away"},
        FaultCase{"set_bad_checksum",
                  {"--bad-checksum"},
                  {"set", "dist", "4"},
                  5,
                  "",
                  "set dist 4: the controller's answer was damaged or not for this command"},
        FaultCase{"set_wrong_reply",
                  {"--wrong-reply"},
                  {"set", "lux", "3000"},
                  5,
                  "",
                  "set lux 3000: the controller's answer was damaged or not for this command"},
        // Controllers of the family: every form of answer is taken at once.
        FaultCase{"ack_without_data", {"--ack-data", "0"}, kWriteAndReadBack, 0, "4\n1500\n", ""},
        FaultCase{"ack_with_two_data_bytes", {"--ack-data", "2"}, kWriteAndReadBack, 0, "4\n1500\n", ""},
        FaultCase{"replies_with_spare_data", {"--spare-data", "2"}, kWriteAndReadBack, 0, "4\n1500\n", ""},
        FaultCase{"echoing_line", {"--echo"}, kWriteAndReadBack, 0, "4\n1500\n", ""},
        FaultCase{
            "echoing_line_ack_without_data", {"--echo", "--ack-data", "0"}, kWriteAndReadBack, 0, "4\n1500\n", ""},
        FaultCase{"set_late",
                  {"--delay", "1600"},
                  {"set", "dist", "4"},
                  3,
                  "",
                  "set dist 4: the controller did not answer (no acknowledgement)"},
        FaultCase{"text_no_answer",
                  {"--no-answer"},
                  {"at", "light", "on", "1", "2", "3"},
                  3,
                  "",
                  "at light on 1 2 3: the controller did not answer"},
        FaultCase{"frame_behind_a_flood_of_40", {"--flood", "40"}, {"at", "frame"}, 0, kFrameFields, ""},
        FaultCase{"frame_behind_a_flood_of_250", {"--flood", "250"}, {"at", "frame"}, 0, kFrameFields, ""},
        FaultCase{"frame_behind_stray_bytes", {"--stray", "0102"}, {"at", "frame"}, 0, kFrameFields, ""},
        FaultCase{"frame_damaged",
                  {"--stray", "01,0D,0A,45,52,52,4F,52,0D,0A"},
                  {"at", "frame"},
                  5,
                  "",
                  "at frame: the controller's answer was damaged or not for this command"},
        FaultCase{
            "frame_no_answer", {"--no-answer"}, {"at", "frame"}, 3, "", "at frame: the controller did not answer"},
        FaultCase{"status_names_its_values",
                  {},
                  {"status", "get", "dist"},
                  0,
                  "dist 8\nlot 300\nlux 3000\nsaved 0\n8\n",
                  ""}),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// Builds the whole stderr line for a failed open, newline included; 9600 is the baud expected when
// no -b is given.
std::string open_failure(const std::string &port, const std::string &reason) {
    return "tandorctl: cannot open port " + port + " at 9600 baud: " + reason + "\n";
}

// Checks three open failures in turn: a path that does not exist, a real pty locked by another
// holder, and a plain file that is not a terminal.
TEST(TandorctlFaults, AFailedOpenSaysWhy) {
    SimulatorProcess sim;
    const std::string pty = sim.port_path();
    // Assumes this directory does not exist, so the open fails with "no such port".
    const std::string missing = "/tmp/tandorctl-test-nope/tty";
    ProgramResult result = tandorctl_on(missing, {"get", "dist"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, open_failure(missing, "no such port"));

    {
        // The holder is scoped so that its hold on the pty ends before the plain-file check below.
        PortHolder holder(pty);
        // ASSERT rather than EXPECT: without the hold the next check would test nothing.
        ASSERT_TRUE(holder.holding());
        result = tandorctl_on(pty, {"get", "dist"});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, open_failure(pty, "the port is held by another program"));
    }

    // mkstemp replaces the XXXXXX in place, so file holds the real path afterwards; that path is
    // handed to tandorctl and then unlinked before the checks.
    char file[] = "/tmp/tandorctl-test-file-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    result = tandorctl_on(file, {"get", "dist"});
    unlink(file);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, open_failure(file, "not a serial port"));
}

// Root passes every permission check, so the program runs as nobody.
TEST(TandorctlFaults, PermissionDeniedNamesTheFix) {
    SimulatorProcess sim;
    const std::string pty = sim.port_path();
    // Keeps the original mode so that it can be restored after chmod 0 removes every permission
    // bit.
    struct stat before {};
    ASSERT_EQ(stat(pty.c_str(), &before), 0);
    ASSERT_EQ(chmod(pty.c_str(), 0), 0);
    const bool root = geteuid() == 0;
    const bool can_drop = access("/usr/bin/setpriv", X_OK) == 0;
    ProgramResult result;
    // Three paths: root with setpriv runs tandorctl as uid/gid 65534 with no groups; root without
    // setpriv leaves result empty and is skipped below; a non-root user runs tandorctl directly.
    if (root && can_drop) {
        result = run_program("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", TANDORCTL_PATH,
                                                  "-p", pty, "get", "dist"});
    } else if (!root) {
        result = tandorctl_on(pty, {"get", "dist"});
    }
    // The mode is restored before any skip or expectation, so a failing run still leaves the pty
    // usable; only the permission bits (07777) are put back.
    chmod(pty.c_str(), before.st_mode & 07777);
    if (root && !can_drop) GTEST_SKIP() << "setpriv is missing: cannot run as an unprivileged user";
    // A result that starts with "setpriv:", or an exit code of 126 or 127, is read as tandorctl
    // never having run, so the test skips instead of failing.
    if (result.err.rfind("setpriv:", 0) == 0 || result.exit_code == 126 || result.exit_code == 127)
        GTEST_SKIP() << "cannot run tandorctl as an unprivileged user: " << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, open_failure(pty, kDialoutFix));
}

// Each whitespace character that a C-style number parser would skip, before or after the digits,
// must make the rate a usage error (exit 2); the port is never opened, or the exit code would be
// 1.
TEST(TandorctlFaults, WhitespaceBeforeANumberIsRefused) {
    for (const char *baud : {" 9600", "\t9600", "\v9600", "\f9600", "\r9600", "\n9600", "9600 "}) {
        const ProgramResult result = tandorctl_on("/tmp/tandorctl-test-nope/tty", {"-b", baud, "get", "dist"});
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(std::string(baud));
        EXPECT_NE(result.err.find("is not a baud rate"), std::string::npos) << result.err;
    }
    // The same rule holds for a numeric argument of a command, here a leading vertical tab.
    const ProgramResult result = tandorctl_on("/tmp/tandorctl-test-nope/tty", {"set", "dist", "\v5"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("is not a number"), std::string::npos) << result.err;
}

// Each usage message lists the words that may follow; find() matches a substring, so the
// "tandorctl: " prefix and any trailing text are not checked.
TEST(TandorctlFaults, AMissingWordSaysWhatMayFollow) {
    const struct {
        Args args;
        std::string reason;
    } cases[] = {
        {{"get"}, "'get' needs a setting: dist, lot, lux, saved"},
        {{"get", "temp"}, "'get' needs a setting: dist, lot, lux, saved (not 'temp')"},
        {{"set"}, "'set' needs a setting: dist, lot, lux"},
        {{"light", "on", "radar"}, "'radar' needs one of: on, off"},
        {{"reg"}, "'reg' needs one of: read, write"},
        {{"at", "flash"}, "'at flash' needs one of: on, off"},
    };
    for (const auto &c : cases) {
        const ProgramResult result = tandorctl_on("/tmp/tandorctl-test-nope/tty", c.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
}

// Several errno values share one wording (ENOENT and ENODEV; EWOULDBLOCK and EBUSY); an unmapped
// code such as EMFILE falls back to strerror, and 0 has its own phrase.
TEST(PortFailureWords, CommonCausesInTheToolsWords) {
    const struct {
        int code;
        std::string words;
    } cases[] = {
        {ENOENT, "no such port"},
        {ENODEV, "no such port"},
        {EWOULDBLOCK, "the port is held by another program"},
        {EBUSY, "the port is held by another program"},
        {EACCES, kDialoutFix},
        {EINVAL, "the driver refused the baud rate"},
        {ENOTTY, "not a serial port"},
        {EMFILE, std::strerror(EMFILE)},
        {0, "no reason given by the system"},
    };
    // The errno is streamed on failure so that the failing row can be told apart.
    for (const auto &c : cases) EXPECT_EQ(tandorctl::port_failure_words(c.code), c.words) << c.code;
}

}  // namespace
