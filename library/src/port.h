// The platform port layer: one table of operations, filled once per platform
// (port_posix.cpp, port_win32.cpp) and by the tests' in-memory port. The
// protocol code above it never sees a file descriptor or a HANDLE; its one
// platform #if picks the error codes of a port name that cannot be opened
// (port_name.h), beside the pure name rules of both platforms.
#pragma once

#include <cstdint>

#include "monotonic_clock.h"

namespace tandor {

struct PortDevice;  // each backend defines its own

// The controller's line at a baud rate: 8 data bits, no parity, one stop
// bit, no flow control, DTR and RTS held off. Each backend maps it onto its
// platform's record (the Win32 DCB, termios2, RFC 2217 commands) and keeps
// the rest as it was.
struct LineSettings {
    uint32_t baud_rate;
};

// A deadline: microseconds of monotonic_us(). kNoWait has always passed: an
// operation given it only takes or counts what is there now.
constexpr int64_t kNoWait = 0;

// How a read or a write ended.
enum class IoEnd : uint8_t {
    done,        // finished; `moved` bytes went
    unfinished,  // started, and not finished by the deadline (or failed
                 // after it started): given up, see each operation
    failed,      // refused at once; last_error() tells why
};

struct IoResult {
    uint32_t moved;
    IoEnd end;
};

// Every operation but open accepts a null device and then fails the way the
// platform fails on an invalid handle (last_error() tells the code). How a
// platform bounds its transfers (the Windows time-outs, overlapped records)
// stays inside its table: the core speaks in deadlines.
struct PortOps {
    // Opens the device for a port name of at most 127 characters; null on
    // failure, with last_error() set.
    PortDevice *(*open)(const char *port_name);
    // Applies the line settings over the device's current ones.
    bool (*set_line)(PortDevice *device, const LineSettings *settings);
    // Readies the device for the bounded transfers below, the platform's own
    // way; a device that refuses is not used.
    bool (*prepare)(PortDevice *device);
    // Status query: the bytes waiting in the receive queue; clears line
    // errors. With none waiting it waits for input until the deadline, so an
    // idle reader sleeps instead of spinning; a table may first poll for a
    // moment after a request, and then returns 0 before the deadline. Bytes
    // that a wait takes off the driver's queue are counted here and handed
    // out first by the next read; a purge drops them with the queue. A lost
    // device is not waited on.
    uint32_t (*queued)(PortDevice *device, int64_t deadline_us);
    // Reads up to count of the bytes waiting. A read still running at the
    // deadline is given up, and both queues are purged with it: unfinished,
    // nothing moved.
    IoResult (*read)(PortDevice *device, uint8_t *buffer, uint32_t count, int64_t deadline_us);
    // Writes count bytes by the deadline: done when the device took them
    // (moved says how many it reports), unfinished when it had not by then
    // or failed on the way, with moved as far as it got.
    IoResult (*write)(PortDevice *device, const uint8_t *bytes, uint32_t count, int64_t deadline_us);
    // Waits until input is queued or the deadline passed: the bytes then
    // waiting, 0 when the line stayed quiet. kNoWait: a look. A lost device
    // is not waited on.
    uint32_t (*wait_input)(PortDevice *device, int64_t deadline_us);
    // Aborts transfers in progress and discards both queues.
    void (*purge)(PortDevice *device);
    // Discards the bytes waiting in the receive queue; output still on its
    // way out and transfers in progress are left alone.
    void (*discard_input)(PortDevice *device);
    void (*close)(PortDevice *device);
    // The platform's error code of the last failed operation.
    uint32_t (*last_error)();
    // True once the device hung up or went away (an unplugged adapter): only
    // closing helps, so readers stop waiting on it and writes fail at once.
    bool (*lost)(const PortDevice *device);
};

// A port's device and its table.
struct PortState {
    const PortOps *ops;
    PortDevice *device;  // null: not open
    // The platform's error code of the last failed open, set-up, read or
    // write; 0 when none failed since the last open.
    uint32_t last_failure;
};

// The default port's device, for the tests that put a table of their own in.
PortState &port_state();

// The table of the platform this library was built for.
extern const PortOps platform_port_ops;
// The table of a serial line behind a device server (socket://, rfc2217://).
extern const PortOps socket_port_ops;

}  // namespace tandor
