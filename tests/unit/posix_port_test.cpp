// The POSIX port over a pseudo-terminal that the test makes itself.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "stdout_capture.h"
#include "tandor.h"

namespace tandor::test {
namespace {

// Opens a pseudo-terminal controller, unlocks it and keeps its follower path. The tests open the
// library's port on that path and play the far device through controller_. spare_ also shares the
// follower line, so the tests read its settings and queue through it.
class PseudoTerminal : public testing::Test {
protected:
    void SetUp() override {
        controller_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(controller_, 0);
        ASSERT_EQ(grantpt(controller_), 0);
        ASSERT_EQ(unlockpt(controller_), 0);
        path_ = ptsname(controller_);
        // Held open so the controller side never reads EIO between clients.
        spare_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(spare_, 0);
        // The controller is made raw so the test's bytes pass without echo or translation.
        termios raw;
        tcgetattr(controller_, &raw);
        cfmakeraw(&raw);
        tcsetattr(controller_, TCSANOW, &raw);
    }

    void TearDown() override {
        // Closes the library's port before the descriptors go, whatever state a test left it in;
        // the trace is discarded.
        printed_by([] { td_uart_close(""); });
        ::close(spare_);
        // The hang-up test has already closed the controller and set it to -1.
        if (controller_ >= 0) ::close(controller_);
    }

    int open_port(int baud = 9600) {
        int result = 0;
        printed_by([&] { result = td_uart_open(path_.c_str(), baud); });
        return result;
    }

    // Collects up to count bytes, waiting at most 2 s per poll. A timeout or failed read ends it
    // early, so a missing request shows as a short vector instead of a hang.
    std::vector<uint8_t> read_request(size_t count) {
        std::vector<uint8_t> bytes;
        while (bytes.size() < count) {
            pollfd entry = {controller_, POLLIN, 0};
            if (poll(&entry, 1, 2000) <= 0) break;
            uint8_t chunk[64];
            const ssize_t got = ::read(controller_, chunk, sizeof chunk);
            if (got <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }

    int controller_ = -1;
    int spare_ = -1;
    std::string path_;
};

TEST_F(PseudoTerminal, OpensRaw8N1WithTheCallersBaudRate) {
    std::string trace;
    int result = -1;
    trace = printed_by([&] { result = td_uart_open(path_.c_str(), 115200); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(trace, "[td_dll] td_uart_open: " + path_ + ", 115200\r\nuart_open ok.\n");

    termios line;
    // spare_ is on the same terminal, so it sees the settings the library's open applied.
    ASSERT_EQ(tcgetattr(spare_, &line), 0);
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B115200));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_NE(line.c_cflag & CREAD, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
}

// A name holding a slash is a path from the working folder ("pts/N" from
// /dev); only a bare name is looked up below /dev.
TEST_F(PseudoTerminal, ANameWithASlashIsAPathFromTheWorkingFolder) {
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    // Dropping the five characters "/dev/" turns "/dev/pts/3" into "pts/3".
    const std::string relative = path_.substr(5);  // "pts/N"
    struct Case {
        const char *cwd;
        std::string name;
        int result;
    } const cases[] = {
        {"/dev", relative, 0}, {"/dev", "./" + relative, 0}, {"/", "dev/" + relative, 0}, {"/tmp", relative, -1}};
    for (const Case &c : cases) {
        ASSERT_EQ(chdir(c.cwd), 0);
        int result = -2;
        printed_by([&] { result = td_uart_open(c.name.c_str(), 9600); });
        // Closed after each case so the next open is not refused because the port is still held.
        printed_by([&] { td_uart_close(c.name.c_str()); });
        EXPECT_EQ(result, c.result) << c.cwd << " " << c.name;
    }
    ASSERT_EQ(chdir(folder), 0);
}

TEST_F(PseudoTerminal, RefusesAPortThatSomebodyHolds) {
    // A second descriptor takes the exclusive lock first, so the library's own lock attempt fails
    // with EWOULDBLOCK, as the trace shows.
    const int holder = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    int result = 0;
    const std::string trace = printed_by([&] { result = td_uart_open(path_.c_str(), 9600); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(trace, "[td_dll] td_uart_open: " + path_ + ", 9600\r\nopen_port fail: " + std::to_string(EWOULDBLOCK) +
                         "\r\nopen comport fail\nuart_open fail.\n");
    ::close(holder);
}

TEST_F(PseudoTerminal, HoldsThePortWhileOpenAndReleasesItAfterAFailedSetUp) {
    ASSERT_EQ(open_port(), 0);
    const int other = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    // While the library has the port open, its lock stops anyone else's.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);

    // Rate 0 fails after the device was opened and locked; the successful flock proves the failed
    // set-up released it.
    EXPECT_EQ(open_port(0), -1);  // refused rate: closed again
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(PseudoTerminal, BadRatesFailInTheLineSettings) {
    for (int baud : {0, -9600}) {
        int result = 0;
        const std::string trace = printed_by([&] { result = td_uart_open(path_.c_str(), baud); });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(trace, "[td_dll] td_uart_open: " + path_ + ", " + std::to_string(baud) +
                             "\r\nsetup dcb fail\nuart_open fail.\n");
    }
}

TEST_F(PseudoTerminal, RequestAndReplyThroughTheLine) {
    ASSERT_EQ(open_port(), 0);
    std::vector<uint8_t> request;
    // Plays the device: reads the 5-byte request, then replies after a delay.
    std::thread controller([&] {
        request = read_request(5);
        const uint8_t reply[] = {0x55, 0xA5, 0x03, 0x03, 0x07, 0xAF};
        usleep(30000);  // a controller at 9600 baud takes its time
        ASSERT_EQ(::write(controller_, reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
    });
    int value = 0;
    printed_by([&] { value = rc_dist_get(); });
    // Joined before checking, so request is fully written by the thread.
    controller.join();
    EXPECT_EQ(value, 7);
    EXPECT_EQ(request, (std::vector<uint8_t>{0x55, 0x5A, 0x02, 0x03, 0xB4}));
}

TEST_F(PseudoTerminal, NoReplySpendsTheBudget) {
    ASSERT_EQ(open_port(), 0);
    int value = 0;
    // With no reply, the trace is the command name followed by the timeout trace, and the result
    // is 1.
    EXPECT_EQ(printed_by([&] { value = rc_dist_get(); }), std::string("rc_dist_get\r\n") + kTimeoutTrace);
    EXPECT_EQ(value, 1);
    // The request still went out on the line even though no reply came.
    EXPECT_EQ(read_request(5), (std::vector<uint8_t>{0x55, 0x5A, 0x02, 0x03, 0xB4}));
}

TEST_F(PseudoTerminal, AClosedPortWritesNothing) {
    ASSERT_EQ(open_port(), 0);
    printed_by([] { td_uart_close("x"); });
    int result = 0;
    printed_by([&] { result = rc_light_on(); });
    // After close, a command fails with EBADF instead of writing.
    EXPECT_EQ(result, EBADF);
}

// The state query looks at the line itself: the far side's hang-up shows at
// once, with no read or write in between, and queued bytes stay queued.
TEST_F(PseudoTerminal, AHangUpIsLostAtTheNextStateQuery) {
    ASSERT_EQ(open_port(), 0);
    const uint8_t reply[] = {0x55, 0xA5, 0x03};
    ASSERT_EQ(::write(controller_, reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
    pollfd arrived = {spare_, POLLIN, 0};
    // Waits until the bytes reach the follower side, so the FIONREAD count below includes them.
    ASSERT_EQ(poll(&arrived, 1, 2000), 1);
    EXPECT_EQ(td_uart_state(nullptr), TD_PORT_OPEN);
    int queued = 0;
    ASSERT_EQ(ioctl(spare_, FIONREAD, &queued), 0);
    EXPECT_EQ(queued, static_cast<int>(sizeof reply)) << "the query took no byte";

    ::close(controller_);
    // Set to -1 so TearDown does not close it a second time.
    controller_ = -1;
    EXPECT_EQ(td_uart_state(nullptr), TD_PORT_LOST);
    EXPECT_EQ(td_uart_state(nullptr), TD_PORT_LOST) << "and stays lost";
    int result = 0;
    printed_by([&] { result = rc_light_on(); });
    EXPECT_EQ(result, EIO) << "writes fail at once";
}

}  // namespace
}  // namespace tandor::test
