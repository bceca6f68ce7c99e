#include "serial_port.h"

#include <cstring>

#include "exchange.h"
#include "line_record.h"
#include "port_name.h"
#include "tandor.h"
#include "trace.h"

namespace tandor {

namespace {

// A write of n bytes ends at the latest after 100 * n + 500 ms: a line at
// 9600 baud takes about 1 ms a byte, so only a stopped line runs out.
constexpr int64_t kWriteUsPerByte = 100 * 1000;
constexpr int64_t kWriteUsConstant = 500 * 1000;

void close_device(PortState &io) {
    io.ops->close(io.device);
    io.device = nullptr;
}

// A network name goes to the device-server table; any other name to the
// local table (the platform's, or the one a test put in its place).
const PortOps *table_for(const PortState &io, const char *port_name) {
    if (port_scheme(port_name) != PortScheme::local) return &socket_port_ops;
    return io.ops == &socket_port_ops ? &platform_port_ops : io.ops;
}

bool open_device(Port &port, const char *port_name) {
    PortState &io = port.io;
    io.ops = table_for(io, port_name);
    io.device = io.ops->open(port_name);
    if (io.device == nullptr) {
        note_port_failure(port);
        trace(port, "open_port fail: %d\r\n", static_cast<int>(io.ops->last_error()));
        return false;
    }
    return true;
}

// The controller's line: 8N1 without flow control, DTR and RTS held off.
bool set_line(Port &port, int baud_rate) {
    const LineSettings line = {static_cast<uint32_t>(baud_rate)};
    if (!port.io.ops->set_line(port.io.device, &line)) return note_port_failure(port), false;
    return true;
}

// A port that fails its set-up is closed again, so it is neither leaked nor
// held against other programs.
int uart_open(Port &port, const char *port_name, int baud_rate) {
    if (!open_device(port, port_name)) {
        trace(port, "open comport fail\n");
        return -1;
    }
    if (!set_line(port, baud_rate)) {
        trace(port, "setup dcb fail\n");
        close_device(port.io);
        return -1;
    }
    if (!port.io.ops->prepare(port.io.device)) {
        note_port_failure(port);
        trace(port, "setup_timeout fail\n");
        close_device(port.io);
        return -1;
    }
    port.io.ops->purge(port.io.device);
    return 0;
}

// One write, bounded by the write deadline: how it ended, with the bytes
// that went out handed to the byte monitor.
IoEnd write_all(Port &port, const uint8_t *bytes, uint32_t count, uint32_t *moved) {
    PortState &io = port.io;
    const int64_t deadline_us = monotonic_us() + kWriteUsPerByte * count + kWriteUsConstant;
    const IoResult result = io.ops->write(io.device, bytes, count, deadline_us);
    *moved = result.moved;
    if (result.end != IoEnd::failed) {
        monitor_bytes(port, Direction::tx, bytes, *moved < count ? *moved : count);
        note_written(port.line, bytes, count);
    }
    if (result.end != IoEnd::done) note_port_failure(port);
    return result.end;
}

}  // namespace

int open_port(Port &port, const char *port_name, int baud_rate) {
    trace(port, "[td_dll] %s: %s, %d\r\n", "td_uart_open", port_name ? port_name : "", baud_rate);
    // The port has one device: an open one is closed before the next opens.
    if (port.io.device != nullptr) close_device(port.io);
    port.io.last_failure = 0;
    reset_exchange(port);
    const bool named = port_name != nullptr && port_name[0] != 0;
    const bool name_fits = named && std::strlen(port_name) < kPortNameCapacity;
    if (!name_fits) port.io.last_failure = named ? kNameTooLongError : kNoNameError;
    // An empty name fails as an open that found no device, with its trace
    // lines, but with a code of its own.
    if (port_name != nullptr && !named) {
        trace(port, "open_port fail: %d\r\n", static_cast<int>(kNoNameError));
        trace(port, "open comport fail\n");
    }
    const int result = name_fits ? uart_open(port, port_name, baud_rate) : -1;
    trace(port, "%s", result < 0 ? "uart_open fail.\n" : "uart_open ok.\n");
    return result;
}

void close_port(Port &port) {
    if (port.io.device != nullptr) close_device(port.io);
    reset_exchange(port);
}

int port_condition(Port &port, int *error_code) {
    if (error_code != nullptr) *error_code = static_cast<int>(port.io.last_failure);
    if (port.io.device == nullptr) return TD_PORT_CLOSED;
    return port.io.ops->lost(port.io.device) ? TD_PORT_LOST : TD_PORT_OPEN;
}

int send_bytes(Port &port, const uint8_t *bytes, int count) {
    uint32_t moved = 0;
    return write_all(port, bytes, static_cast<uint32_t>(count), &moved) == IoEnd::failed ? 0 : static_cast<int>(moved);
}

int send_with_outcome(Port &port, const uint8_t *bytes, uint32_t count) {
    uint32_t moved = 0;
    switch (write_all(port, bytes, count, &moved)) {
        case IoEnd::done: return 1;
        case IoEnd::unfinished: return 0;
        case IoEnd::failed: break;
    }
    return static_cast<int>(port.io.last_failure);
}

int send_text(Port &port, const char *text) {
    return send_with_outcome(port, reinterpret_cast<const uint8_t *>(text), static_cast<uint32_t>(std::strlen(text)));
}

}  // namespace tandor

using namespace tandor;

extern "C" TANDOR_API int TANDOR_CALL td_uart_open(const char *port_name, int baud_rate) {
    return open_port(default_port(), port_name, baud_rate);
}

extern "C" TANDOR_API int TANDOR_CALL td_uart_state(int *error_code) {
    return port_condition(default_port(), error_code);
}

extern "C" TANDOR_API int TANDOR_CALL td_uart_close(const char *port_name) {
    Port &port = default_port();
    trace(port, "[td_dll] %s, %s\r\n", "td_uart_close", port_name ? port_name : "");
    close_port(port);
    return 0;
}
