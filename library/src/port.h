// The platform port layer: one table of operations, filled once per platform
// (port_posix.cpp, port_win32.cpp) and by the tests' in-memory port. The
// protocol code above it never sees a file descriptor, a HANDLE or an #ifdef.
#pragma once

#include <cstdint>

namespace tandor {

struct PortDevice;  // each backend defines its own

enum class IoStatus { done, pending, failed };

// Line settings in the shape of the Windows DCB (without DCBlength), so the
// Win32 port maps them one to one and the flag rule stays portable.
struct LineSettings {
    uint32_t baud_rate;
    uint32_t flags;  // the DCB bit-field word: bit 0 fBinary ... bits 15-31 reserved
    uint16_t reserved;
    uint16_t xon_limit;
    uint16_t xoff_limit;
    uint8_t byte_size;
    uint8_t parity;     // 0: none
    uint8_t stop_bits;  // 0: one stop bit
    char xon_char;
    char xoff_char;
    char error_char;
    char eof_char;
    char evt_char;
    uint16_t reserved1;
};

// Bits of LineSettings::flags that a backend interprets.
constexpr uint32_t kFlagOutxCtsFlow = 1u << 2;
constexpr uint32_t kFlagOutxDsrFlow = 1u << 3;
constexpr uint32_t kFlagDtrControlMask = 3u << 4;
constexpr uint32_t kFlagOutX = 1u << 8;
constexpr uint32_t kFlagInX = 1u << 9;
constexpr uint32_t kFlagRtsControlMask = 3u << 12;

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
    bool (*get_line)(PortDevice *device, LineSettings *settings);
    bool (*set_line)(PortDevice *device, const LineSettings *settings);
    bool (*set_timeouts)(PortDevice *device, const PortTimeouts *timeouts);
    // Aborts transfers in progress and discards both queues.
    void (*purge)(PortDevice *device);
    // Status query: bytes waiting in the receive queue; clears line errors.
    // poll_number counts the polls of the running reader from 0, so that a
    // backend may let an idle poll wait for input on a time budget per reader.
    uint32_t (*queued)(PortDevice *device, int poll_number);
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
};

// The serial port of the process.
struct PortState {
    const PortOps *ops;
    PortDevice *device;  // null: not open
    uint32_t queued;     // receive-queue count of the last status query
    // The platform's error code of the last failed open, set-up, read or
    // write; 0 when none failed since the last open.
    uint32_t last_failure;
};

PortState &port_state();

// The table of the platform this library was built for.
extern const PortOps platform_port_ops;

}  // namespace tandor
