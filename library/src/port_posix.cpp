// POSIX serial port (Linux): termios2 for any baud rate the driver accepts,
// flock for an exclusive open, FIONREAD for the receive queue.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>

#include "port.h"
#include "port_name.h"

namespace tandor {

struct PortDevice {
    int fd;
    // Status queries after a request poll until spin_until, then sleep
    // until input or the reader's deadline.
    int64_t request_sent_ns;
    int64_t spin_until_ns;
    // How soon replies caught by polling have been arriving after their
    // request, a running average; it sets how long the next reader polls.
    int64_t reply_delay_ns;
    bool reply_seen;  // the last request has had its first byte, or a sleep
    // The device hung up or went away: nothing waits on it any more. Also
    // set by the state query, which only looks at the device.
    mutable bool lost;
};

namespace {

// A reply that follows at once (a fast line, a nearby controller) is caught by
// polling first: waking from a sleep costs more than the wait. The window is
// twice the usual delay of the replies that polling caught, within bounds: a
// reply that misses it pays the window and the wake-up, so a window much
// longer than replies take only lengthens the slow cases. Replies caught after
// a sleep do not count: their delay includes the wake-up, and counting it
// would widen the window with every miss.
constexpr int64_t kSpinMinNs = 30 * 1000LL;
constexpr int64_t kSpinMaxNs = 100 * 1000LL;
constexpr int64_t kFirstReplyDelayNs = 25 * 1000LL;

constexpr PortDevice kClosedDevice = {-1, 0, 0, kFirstReplyDelayNs, true, false};
// Per thread, like errno: ports on other threads fail on their own.
thread_local uint32_t g_last_error = 0;

int64_t now_ns() { return monotonic_us() * 1000; }

bool fail(int error) {
    g_last_error = static_cast<uint32_t>(error);
    return false;
}

// Errors of a device that hung up or was unplugged.
bool gone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// Marks the device lost once it failed with such an error; the error stays
// the last one either way.
bool fail_device(PortDevice *device, int error) {
    if (gone(error)) device->lost = true;
    return fail(error);
}

// Waits until the device is ready for events or the deadline passes; false
// when the deadline had already passed. A hang-up marks the device lost.
bool wait_ready(PortDevice *device, short events, int64_t deadline_ns) {
    const int64_t left = deadline_ns - now_ns();
    if (left <= 0) return false;
    pollfd entry = {device->fd, events, 0};
    const timespec timeout = {static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
    ppoll(&entry, 1, &timeout, nullptr);
    if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) fail_device(device, EIO);
    return true;
}

bool usable(const PortDevice *device) { return device != nullptr && device->fd >= 0; }

// USB adapters hold a short reply for up to their latency timer (16 ms on
// FTDI's) unless the driver is asked for low latency. A driver without the
// setting (a pty) refuses the query, and the port works as it is.
void request_low_latency(int fd) {
    serial_struct serial;
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY)) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

PortDevice *posix_open(const char *port_name) {
    char path[kDevicePathCapacity];
    posix_device_path(port_name, path, sizeof path);
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(errno);
        return nullptr;
    }
    // Like a Windows port opened without sharing; TIOCEXCL does not stop root.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        fail(errno);
        ::close(fd);
        return nullptr;
    }
    request_low_latency(fd);
    auto *device = new (std::nothrow) PortDevice(kClosedDevice);
    if (device == nullptr) {
        fail(ENOMEM);
        ::close(fd);
        return nullptr;
    }
    device->fd = fd;
    return device;
}

// Standard rates keep their Bnnn code, which every driver knows; others go
// to the driver as a number (BOTHER), which it may refuse.
struct StandardRate {
    uint32_t baud;
    tcflag_t code;
};
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t rate_code(uint32_t baud) {
    for (const StandardRate &rate : kStandardRates) {
        if (rate.baud == baud) return rate.code;
    }
    return BOTHER;
}

bool posix_set_line(PortDevice *device, const LineSettings *line) {
    if (!usable(device)) return fail(EBADF);
    if (line->baud_rate == 0 || line->baud_rate > INT_MAX) return fail(EINVAL);
    termios2 tio;
    if (ioctl(device->fd, TCGETS2, &tio) != 0) return fail(errno);
    // Raw bytes both ways; the receiver on and the modem lines ignored.
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // 8N1 without flow control.
    tio.c_cflag = CS8 | CREAD | CLOCAL | rate_code(line->baud_rate);
    tio.c_ispeed = tio.c_ospeed = line->baud_rate;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (ioctl(device->fd, TCSETS2, &tio) != 0) return fail(errno);

    // DTR and RTS held off; a line without modem signals (a pty) is no error.
    int lines_off = TIOCM_DTR | TIOCM_RTS;
    ioctl(device->fd, TIOCMBIC, &lines_off);
    return true;
}

// Reads and writes are bounded by their deadlines alone.
bool posix_prepare(PortDevice *device) { return usable(device) || fail(EBADF); }

void posix_purge(PortDevice *device) {
    if (!usable(device)) {
        fail(EBADF);
        return;
    }
    if (ioctl(device->fd, TCFLSH, TCIOFLUSH) != 0) fail_device(device, errno);
}

void posix_discard_input(PortDevice *device) {
    if (!usable(device)) {
        fail(EBADF);
        return;
    }
    if (ioctl(device->fd, TCFLSH, TCIFLUSH) != 0) fail_device(device, errno);
}

uint32_t queued_now(PortDevice *device) {
    int count = 0;
    if (ioctl(device->fd, FIONREAD, &count) != 0) {
        fail_device(device, errno);
        return 0;
    }
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// Running average over about eight replies, so one late reply (a busy
// moment) hardly moves the window.
void note_reply_delay(PortDevice *device) {
    device->reply_seen = true;
    const int64_t delay = now_ns() - device->request_sent_ns;
    device->reply_delay_ns += (delay - device->reply_delay_ns) / 8;
}

// A request just went out: the queries for its reply poll first.
void start_reply_window(PortDevice *device) {
    sched_yield();  // lets the tty worker on this core pass the request on
    const int64_t start = now_ns();
    const int64_t spin = 2 * device->reply_delay_ns;
    device->request_sent_ns = start;
    device->spin_until_ns = start + (spin < kSpinMinNs ? kSpinMinNs : spin > kSpinMaxNs ? kSpinMaxNs : spin);
    device->reply_seen = false;
}

uint32_t posix_queued(PortDevice *device, int64_t deadline_us) {
    if (!usable(device)) {
        fail(EBADF);
        return 0;
    }
    if (device->lost) return 0;  // at once: the rest of the budget costs no waiting
    uint32_t count = queued_now(device);
    if (count > 0 && !device->reply_seen) note_reply_delay(device);
    const int64_t deadline_ns = deadline_us * 1000;
    if (count > 0 || now_ns() >= deadline_ns) return count;
    if (now_ns() < device->spin_until_ns) {
        // The peer or the tty worker may be waiting for this very core: a
        // spin that kept it would delay the reply it waits for.
        sched_yield();
        return 0;
    }
    device->reply_seen = true;  // from here on a reply's delay includes a wake-up
    return wait_ready(device, POLLIN, deadline_ns) ? queued_now(device) : 0;
}

// Takes what the queue holds; with nothing there, waits for it until the
// deadline, and gives up with both queues then.
IoResult posix_read(PortDevice *device, uint8_t *buffer, uint32_t count, int64_t deadline_us) {
    if (!usable(device)) return fail(EBADF), IoResult{0, IoEnd::failed};
    for (;;) {
        const ssize_t got = ::read(device->fd, buffer, count);
        if (got > 0 || count == 0) return {static_cast<uint32_t>(got > 0 ? got : 0), IoEnd::done};
        // End of file on a terminal: it hung up.
        if (got == 0) return fail_device(device, EIO), IoResult{0, IoEnd::failed};
        if (errno != EAGAIN) return fail_device(device, errno), IoResult{0, IoEnd::failed};
        if (device->lost) return fail(EIO), IoResult{0, IoEnd::failed};
        if (!wait_ready(device, POLLIN, deadline_us * 1000)) break;
    }
    posix_purge(device);
    fail(ETIMEDOUT);
    return {0, IoEnd::unfinished};
}

// What the line does not take at once goes as it takes it, until the
// deadline. A failure before any byte went refuses the write.
IoResult posix_write(PortDevice *device, const uint8_t *bytes, uint32_t count, int64_t deadline_us) {
    if (!usable(device)) return fail(EBADF), IoResult{0, IoEnd::failed};
    if (device->lost) return fail(EIO), IoResult{0, IoEnd::failed};
    uint32_t sent = 0;
    bool first = true;
    while (sent < count) {
        const ssize_t written = ::write(device->fd, bytes + sent, count - sent);
        if (written < 0 && errno != EAGAIN) {
            fail_device(device, errno);
            return {sent, first ? IoEnd::failed : IoEnd::unfinished};
        }
        first = false;
        if (written > 0) sent += static_cast<uint32_t>(written);
        if (sent < count && !wait_ready(device, POLLOUT, deadline_us * 1000)) {
            fail(ETIMEDOUT);
            return {sent, IoEnd::unfinished};
        }
    }
    start_reply_window(device);
    return {sent, IoEnd::done};
}

void posix_close(PortDevice *device) {
    if (!usable(device)) {
        fail(EBADF);
        return;
    }
    ::close(device->fd);  // also drops the lock
    delete device;
}

uint32_t posix_wait_input(PortDevice *device, int64_t deadline_us) {
    if (!usable(device)) {
        fail(EBADF);
        return 0;
    }
    uint32_t count = device->lost ? 0 : queued_now(device);
    while (count == 0 && !device->lost && wait_ready(device, POLLIN, deadline_us * 1000)) count = queued_now(device);
    return device->lost ? 0 : count;
}

uint32_t posix_last_error() { return g_last_error; }

// Looks at the device without reading from it, so a hang-up shows between
// calls too, not only at the next read or write: a zero-time poll reports
// POLLHUP and POLLERR whatever events it asks for. Found so, the loss is the
// last error, as the read that would have found it fails.
bool posix_lost(const PortDevice *device) {
    if (!usable(device)) return false;
    if (device->lost) return true;
    pollfd entry = {device->fd, 0, 0};
    if (poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        device->lost = true;
        fail(EIO);
    }
    return device->lost;
}

}  // namespace

const PortOps platform_port_ops = {
    posix_open,       posix_set_line, posix_prepare,       posix_queued, posix_read,       posix_write,
    posix_wait_input, posix_purge,    posix_discard_input, posix_close,  posix_last_error, posix_lost,
};

}  // namespace tandor
