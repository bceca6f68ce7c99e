// The checked getters, a lost port and the reasons of a failed open, against
// controller-sim's faults over real ptys.
#include "port_holder.h"
#include "simulator_process.h"
#include "stdout_capture.h"
#include "tandor.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace tandor::test {
namespace {

// How long a test waits for a given line to show up in the simulator's wire log before the
// assertion fails, in the milliseconds that wait_for_log takes.
constexpr int kLogWaitMs = 5000;
// Seed for a getter's out-parameter: a case that expects kUntouched after the call proves the
// getter left the value unwritten when it reported a failure.
constexpr int kUntouched = -7;

// Everything one checked call produced: its return code, what it wrote through the pointer (or
// kUntouched), and what it printed to stdout.
struct Got {
    int result;
    int value;
    std::string trace;
};

// Captures stdout only around the one call, so trace holds exactly that call's printout. The
// capture is taken after get returns, so anything printed up to the timeout is included.
Got checked_get(const std::function<int(int *)> &get) {
    Got got{-12345, kUntouched, {}};
    StdoutCapture capture;
    got.result = get(&got.value);
    got.trace = capture.take();
    return got;
}

// Returns what call printed; callers that only want the side effect drop the text, which keeps
// library traces out of the test output.
std::string quiet(const std::function<void()> &call) {
    StdoutCapture capture;
    call();
    return capture.take();
}

// The port state and the error code that td_uart_state gives.
std::pair<int, int> port_state() {
    // error starts at -1, so if td_uart_state leaves it unset, comparisons against 0 or EIO fail
    // instead of passing by chance.
    int error = -1;
    const int state = td_uart_state(&error);
    return {state, error};
}

// Keeps a simulator and a port opened on it for the object's lifetime. The constructor requires a
// successful open with state TD_PORT_OPEN and error 0, and every test using it starts from that
// state.
class OpenPort {
public:
    // sim is built in the initializer list, so its pty path already exists when the body opens it.
    explicit OpenPort(std::vector<std::string> args = {}) : sim(std::move(args)) {
        int result = -1;
        quiet([&] { result = td_uart_open(sim.port_path().c_str(), 9600); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(port_state(), std::make_pair(TD_PORT_OPEN, 0));
    }
    // Members are destroyed after the destructor body, so the port is closed while the simulator
    // and its pty still exist.
    ~OpenPort() {
        quiet([&] { td_uart_close(sim.port_path().c_str()); });
    }

    SimulatorProcess sim;
};

// One table row: the simulator flags, the getter to run, and the exact return code, value and
// trace that getter must give.
struct CheckedCase {
    const char *name;
    std::vector<std::string> args;
    std::function<int(int *)> get;
    int result;
    int value;
    std::string trace;
};

// Lets gtest print a case by its name in failure messages.
std::ostream &operator<<(std::ostream &out, const CheckedCase &c) { return out << c.name; }

class CheckedFaults : public testing::TestWithParam<CheckedCase> {};

// Besides the call's own outcome, the port must still be open afterwards: a damaged or missing
// answer fails only the call, not the port.
TEST_P(CheckedFaults, GetterTellsAValidADamagedAndNoAnswerApart) {
    const CheckedCase &c = GetParam();
    OpenPort port(c.args);
    const Got got = checked_get(c.get);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.trace, c.trace);
    EXPECT_EQ(port_state().first, TD_PORT_OPEN);
}

// The trace of a light-on-time read of 300, whose low and high bytes are 44 and 1: 44 + 256 * 1 =
// 300.
const std::string kLot300 = "rc_lot_get, para1=44, para2=1, val=300\r\n";

INSTANTIATE_TEST_SUITE_P(
    Wire, CheckedFaults,
    testing::Values(
        // A damaged answer never ends the wait: the answer may still come.
        CheckedCase{"wrong_reply", {"--wrong-reply"}, rc_lot_get_ex, TD_GET_BAD_ANSWER, kUntouched, kTimeoutTrace},
        CheckedCase{"wrong_reply_dist",
                    {"--wrong-reply"},
                    rc_dist_get_ex,
                    TD_GET_BAD_ANSWER,
                    kUntouched,
                    std::string("rc_dist_get\r\n") + kTimeoutTrace},
        CheckedCase{"bad_checksum",
                    {"--bad-checksum"},
                    rc_dist_get_ex,
                    TD_GET_BAD_ANSWER,
                    kUntouched,
                    std::string("rc_dist_get\r\n") + kTimeoutTrace},
        CheckedCase{"bad_checksum_register",
                    {"--bad-checksum"},
                    [](int *v) { return rc_reg_r_ex(1, v); },
                    TD_GET_BAD_ANSWER,
                    kUntouched,
                    std::string("rc_reg_r\r\n") + kTimeoutTrace},
        CheckedCase{"no_answer", {"--no-answer"}, rc_cfg_save_get_ex, TD_GET_NO_ANSWER, kUntouched, kTimeoutTrace},
        CheckedCase{"flood_300_then_answer", {"--flood", "300"}, rc_dist_get_ex, TD_GET_OK, 8, "rc_dist_get\r\n"},
        CheckedCase{"stray_sync_bytes", {"--stray", "55,A5,55,55"}, rc_lot_get_ex, TD_GET_OK, 300, kLot300},
        CheckedCase{"pieces",
                    {"--pieces", "4", "--gap", "20"},
                    rc_lux_get_ex,
                    TD_GET_OK,
                    3000,
                    "rc_lux_get, para1=184, para2=11, val=3000\r\n"},
        CheckedCase{"paced_9600", {"--baud", "9600"}, rc_lot_get_ex, TD_GET_OK, 300, kLot300}),
    [](const testing::TestParamInfo<CheckedCase> &info) { return std::string(info.param.name); });

// A reply that comes after its reader gave up is not the next read's answer.
TEST(CheckedE2E, ALateReplyIsNotTakenByTheNextRead) {
    // Each answer is delayed 2500 ms, longer than the library waits, so this first read times out
    // with no value.
    OpenPort port({"--delay", "2500"});
    Got got = checked_get(rc_dist_get_ex);
    EXPECT_EQ(got.result, TD_GET_NO_ANSWER);
    EXPECT_EQ(got.trace, std::string("rc_dist_get\r\n") + kTimeoutTrace);
    // Blocks until the simulator has really sent the first read's late answer, so the next read
    // starts with those stale bytes on the way.
    ASSERT_TRUE(port.sim.wait_for_log("TX 55 A5 03 03 08 08", kLogWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the late bytes reach the port

    // The second read must not take the stale answer as its own; its trace reports that only
    // earlier requests' answers came, then the timeout, because its own answer is late as well.
    got = checked_get(rc_lot_get_ex);
    EXPECT_EQ(got.result, TD_GET_NO_ANSWER) << "its own answer is late too; the old one was dropped";
    EXPECT_EQ(got.value, kUntouched);
    EXPECT_EQ(got.trace,
              std::string("exchange: answers arrive after the reply wait: only earlier requests' answers came\r\n") +
                  kTimeoutTrace);
}

// The simulator answers one request and then hangs up, so the first read succeeds and the second
// meets a closed line.
TEST(CheckedE2E, AHangUpMidSessionMarksThePortLost) {
    OpenPort port({"--hangup-after", "1"});
    EXPECT_EQ(checked_get(rc_dist_get_ex).value, 8);
    const Got got = checked_get(rc_lot_get_ex);
    EXPECT_EQ(got.result, TD_GET_NO_ANSWER);
    EXPECT_EQ(got.trace, kTimeoutTrace) << "the budget still ends the call with its trace";
    // The port is only checked once the simulator has logged the hang-up; before that, the state
    // could still read open.
    ASSERT_TRUE(port.sim.wait_for_log("HANGUP", kLogWaitMs));
    // A lost port reports TD_PORT_LOST with EIO, unlike an open port, which reports error 0.
    EXPECT_EQ(port_state(), std::make_pair(TD_PORT_LOST, EIO));

    // On a lost port the write returns EIO at once instead of waiting, yet the call still prints
    // its trace line.
    int written = 0;
    EXPECT_EQ(quiet([&] { written = rc_light_on(); }), "rc_light_on\r\n");
    EXPECT_EQ(written, EIO) << "writes fail at once";
    // Reads on a lost port still end as NO_ANSWER, and they do not change the state back to open.
    EXPECT_EQ(checked_get(rc_dist_get_ex).result, TD_GET_NO_ANSWER);
    EXPECT_EQ(port_state().first, TD_PORT_LOST);

    // Closing a lost port is what returns it to TD_PORT_CLOSED.
    quiet([&] { td_uart_close(port.sim.port_path().c_str()); });
    EXPECT_EQ(port_state().first, TD_PORT_CLOSED);
}

// The device goes away while a reader waits for it.
TEST(CheckedE2E, UnplugWhileAReaderWaits) {
    // A 5000 ms delay keeps the reader waiting long enough for the simulator to be stopped under
    // it.
    OpenPort port({"--delay", "5000"});
    // The thread stops the simulator only after the simulator has logged the read's request, so
    // the stop happens during the wait. A failed ASSERT here ends only the lambda.
    std::thread unplug([&] {
        ASSERT_TRUE(port.sim.wait_for_log("RX 55 5A 02 05 B6", kLogWaitMs));
        port.sim.stop();
    });
    const Got got = checked_get(rc_lot_get_ex);
    // Joined before the checks, so the stop has finished and cannot overlap the state query.
    unplug.join();
    EXPECT_EQ(got.result, TD_GET_NO_ANSWER);
    EXPECT_EQ(got.trace, kTimeoutTrace);
    EXPECT_EQ(port_state(), std::make_pair(TD_PORT_LOST, EIO));
}

// Plain data, so the child can send it to the parent as raw bytes through a pipe.
struct OpenFailure {
    int result;
    int state;
    int error;
};

// The state is read before the close, so it shows what the open alone left behind.
OpenFailure open_and_state(const std::string &path, int baud) {
    OpenFailure out{};
    quiet([&] { out.result = td_uart_open(path.c_str(), baud); });
    out.state = td_uart_state(&out.error);
    quiet([] { td_uart_close(""); });
    return out;
}

// Opens as an unprivileged user in a child (root passes every permission
// check); false when no such user can be had.
bool open_unprivileged(const std::string &path, OpenFailure *out) {
    // The pipe carries the child's OpenFailure back to the parent.
    int results[2];
    if (pipe(results) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child sends its stdout to /dev/null so its library traces do not mix into the test
        // output.
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        // A root child drops its supplementary groups, then its group, then its user. The group
        // change must come before setuid, because after it the process may no longer change
        // groups. Any failure exits with 2.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        // Still root after the drop means no unprivileged identity, which is also exit 2.
        if (geteuid() == 0) _exit(2);
        OpenFailure got{};
        got.result = td_uart_open(path.c_str(), 9600);
        got.state = td_uart_state(&got.error);
        // Exits 0 only if the whole struct went through the pipe.
        _exit(::write(results[1], &got, sizeof got) == sizeof got ? 0 : 3);
    }
    ::close(results[1]);
    const bool read = ::read(results[0], out, sizeof *out) == sizeof *out;
    ::close(results[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // True only when a full struct arrived and the child exited with 0; otherwise the caller skips
    // the test.
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(OpenFailures, EachTellsItsReason) {
    SimulatorProcess sim;
    const std::string pty = sim.port_path();

    // A missing path fails with ENOENT and leaves the port closed.
    const OpenFailure missing = open_and_state("/nonexistent/tty-for-tandor-tests", 9600);
    EXPECT_EQ(missing.result, -1);
    EXPECT_EQ(missing.state, TD_PORT_CLOSED);
    EXPECT_EQ(missing.error, ENOENT);

    // A baud of 0 is refused with EINVAL even though the pty itself exists.
    const OpenFailure baud_zero = open_and_state(pty, 0);
    EXPECT_EQ(baud_zero.result, -1);
    EXPECT_EQ(baud_zero.state, TD_PORT_CLOSED);
    EXPECT_EQ(baud_zero.error, EINVAL);

    {
        // While another holder owns the pty, the open is refused with EWOULDBLOCK; the inner scope
        // releases the holder at its closing brace.
        PortHolder holder(pty);
        ASSERT_TRUE(holder.holding());
        const OpenFailure held = open_and_state(pty, 9600);
        EXPECT_EQ(held.result, -1);
        EXPECT_EQ(held.state, TD_PORT_CLOSED);
        EXPECT_EQ(held.error, EWOULDBLOCK);
    }

    // Once the holder is gone, the same open succeeds, and the error from the refused open is no
    // longer reported.
    const OpenFailure free_again = open_and_state(pty, 9600);
    EXPECT_EQ(free_again.result, 0);
    EXPECT_EQ(free_again.state, TD_PORT_OPEN);
    EXPECT_EQ(free_again.error, 0) << "an open that succeeds starts without a failure";
}

TEST(OpenFailures, PermissionDeniedForAnUnprivilegedUser) {
    SimulatorProcess sim;
    const std::string pty = sim.port_path();
    // The original mode is saved so it can be restored after the pty has been made unreadable.
    struct stat before {};
    ASSERT_EQ(stat(pty.c_str(), &before), 0);
    // Mode 0 denies everyone except root, which is why the open runs in an unprivileged child.
    ASSERT_EQ(chmod(pty.c_str(), 0), 0);
    OpenFailure denied{};
    const bool ran = open_unprivileged(pty, &denied);
    // The mode is restored before a possible skip, so the pty is left as it was. Masking with
    // 07777 keeps only the permission and special bits that chmod accepts.
    chmod(pty.c_str(), before.st_mode & 07777);
    if (!ran) GTEST_SKIP() << "no unprivileged user to open the port as";
    EXPECT_EQ(denied.result, -1);
    EXPECT_EQ(denied.state, TD_PORT_CLOSED);
    EXPECT_EQ(denied.error, EACCES);
}

}  // namespace
}  // namespace tandor::test
