// The open asks a USB adapter's driver for low latency, and a driver that
// refuses (a pty, a plain UART) opens as before. ioctl is interposed here:
// the serial settings of a pseudo-terminal are not its own to change.
#include <gtest/gtest.h>

#include <asm/ioctls.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "stdout_capture.h"
#include "tandor.h"

namespace {

struct SerialDriver {
    bool answers_query = true;  // TIOCGSERIAL
    bool takes_change = true;   // TIOCSSERIAL
    int flags = 0;              // as the driver holds them
    int changes = 0;
};
SerialDriver g_driver;

}  // namespace

// The library's calls land here; everything but the serial settings goes on
// to the kernel.
extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (request == TIOCGSERIAL || request == TIOCSSERIAL) {
        auto *serial = static_cast<serial_struct *>(argument);
        if (request == TIOCGSERIAL) {
            if (!g_driver.answers_query) return errno = ENOTTY, -1;
            *serial = serial_struct{};
            serial->flags = g_driver.flags;
            return 0;
        }
        ++g_driver.changes;
        if (!g_driver.takes_change) return errno = EPERM, -1;
        g_driver.flags = serial->flags;
        return 0;
    }
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

namespace tandor::test {
namespace {

TEST(LowLatency, AskedForAtOpenAndARefusalChangesNothing) {
    struct Case {
        const char *what;
        SerialDriver driver;
        int flags_after;
        int changes;
    };
    const Case cases[] = {
        {"a USB adapter", {true, true, 0, 0}, ASYNC_LOW_LATENCY, 1},
        {"already low latency", {true, true, ASYNC_LOW_LATENCY, 0}, ASYNC_LOW_LATENCY, 0},
        {"a driver without the setting", {false, true, 0, 0}, 0, 0},
        {"a driver that refuses the change", {true, false, 0, 0}, 0, 1},
    };
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_driver = c.driver;
        int result = -1;
        printed_by([&] { result = td_uart_open(path.c_str(), 9600); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(g_driver.flags, c.flags_after);
        EXPECT_EQ(g_driver.changes, c.changes);
        int error = -1;
        EXPECT_EQ(td_uart_state(&error), TD_PORT_OPEN);
        EXPECT_EQ(error, 0);
        printed_by([&] { td_uart_close(path.c_str()); });
    }
    close(master);
}

}  // namespace
}  // namespace tandor::test
