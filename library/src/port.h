// The platform port layer: one table of operations, filled once per platform
// (port_posix.cpp, port_win32.cpp) and by the tests' in-memory port. The
// protocol code above it never sees a file descriptor or a HANDLE; its one
// platform #if picks the error codes of a port name that cannot be opened
// (port_name.h), beside the pure name rules of both platforms.
#pragma once

#include <cstdint>

namespace tandor {

struct PortDevice;  // each backend defines its own

enum class IoStatus { done, pending, failed };

// The controller's line at a baud rate: 8 data bits, no parity, one stop
// bit, no flow control, DTR and RTS held off. Each backend maps it onto its
// platform's record (the Win32 DCB, termios2, RFC 2217 commands) and keeps
// the rest as it was.
struct LineSettings {
    uint32_t baud_rate;
};

// Milliseconds, as in the Windows COMMTIMEOUTS record.
struct PortTimeouts {
    uint32_t read_interval;
    uint32_t read_total_multiplier;
    uint32_t read_total_constant;
    uint32_t write_total_multiplier;
    uint32_t write_total_constant;
};

// Every operation but open accepts a null device and then fails the way the
// platform fails on an invalid handle (last_error() tells the code).
struct PortOps {
    // Opens the device for a port name of at most 127 characters; null on
    // failure, with last_error() set.
    PortDevice *(*open)(const char *port_name);
    // Applies the line settings over the device's current ones.
    bool (*set_line)(PortDevice *device, const LineSettings *settings);
    bool (*set_timeouts)(PortDevice *device, const PortTimeouts *timeouts);
    // Aborts transfers in progress and discards both queues.
    void (*purge)(PortDevice *device);
    // Status query: bytes waiting in the receive queue; clears line errors.
    // With none waiting it may wait for input up to wait_us, which the
    // reader counts down to its deadline (0: it has passed), so that an idle
    // poll sleeps instead of spinning. Bytes that such a wait takes off the
    // driver's queue are counted here and handed out first by the next read;
    // a purge drops them with the queue.
    uint32_t (*queued)(PortDevice *device, uint32_t wait_us);
    // Starts a read; done with *moved set, pending, or failed.
    IoStatus (*read)(PortDevice *device, uint8_t *buffer, uint32_t count, uint32_t *moved);
    // Waits up to timeout_ms for the pending read: done with *moved set;
    // pending when it is still running (the caller then purges); failed.
    IoStatus (*wait_read)(PortDevice *device, uint32_t timeout_ms, uint32_t *moved);
    // Starts a write; done with *moved set, pending, or failed.
    IoStatus (*write)(PortDevice *device, const uint8_t *bytes, uint32_t count, uint32_t *moved);
    // Waits for the pending write (bounded by the write time-outs); its
    // success, with *moved set either way.
    bool (*wait_write)(PortDevice *device, uint32_t *moved);
    void (*close)(PortDevice *device);
    // The platform's error code of the last failed operation.
    uint32_t (*last_error)();
    // True once the device hung up or went away (an unplugged adapter): only
    // closing helps, so readers stop waiting on it and writes fail at once.
    bool (*lost)(const PortDevice *device);
    // Discards the bytes waiting in the receive queue; output still on its
    // way out and transfers in progress are left alone.
    void (*discard_input)(PortDevice *device);
    // Waits until input is queued or timeout_ms have passed (0: does not
    // wait); the bytes then waiting in the receive queue, 0 when the line
    // stayed quiet. A lost device is not waited on.
    uint32_t (*wait_input)(PortDevice *device, uint32_t timeout_ms);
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
