#include "serial_port.h"

#include <cstring>

#include "port.h"
#include "exchange.h"
#include "line_record.h"
#include "port_name.h"
#include "tandor.h"
#include "trace.h"

namespace tandor {

namespace {

// The port of the process, for short.
PortState &g_port = port_state();

// Reads give up between bytes after 100 ms; reads and writes of n bytes end
// at the latest after 100 * n + 500 ms.
constexpr PortTimeouts kPortTimeouts = {100, 100, 500, 100, 500};

void close_device() {
    g_port.ops->close(g_port.device);
    g_port.device = nullptr;
}

// A network name goes to the device-server table; any other name to the
// local table (the platform's, or the one a test put in its place).
const PortOps *table_for(const char *port_name) {
    if (port_scheme(port_name) != PortScheme::local) return &socket_port_ops;
    return g_port.ops == &socket_port_ops ? &platform_port_ops : g_port.ops;
}

bool open_port(const char *port_name) {
    g_port.ops = table_for(port_name);
    g_port.device = g_port.ops->open(port_name);
    if (g_port.device == nullptr) {
        note_port_failure();
        trace("open_port fail: %d\r\n", static_cast<int>(g_port.ops->last_error()));
        return false;
    }
    return true;
}

// The controller's line: 8N1 without flow control, DTR and RTS held off.
bool set_line(int baud_rate) {
    const LineSettings line = {static_cast<uint32_t>(baud_rate)};
    if (!g_port.ops->set_line(g_port.device, &line)) return note_port_failure(), false;
    return true;
}

// A port that fails its set-up is closed again, so it is neither leaked nor
// held against other programs.
int uart_open(const char *port_name, int baud_rate) {
    if (!open_port(port_name)) {
        trace("open comport fail\n");
        return -1;
    }
    if (!set_line(baud_rate)) {
        trace("setup dcb fail\n");
        close_device();
        return -1;
    }
    if (!g_port.ops->set_timeouts(g_port.device, &kPortTimeouts)) {
        note_port_failure();
        trace("setup_timeout fail\n");
        close_device();
        return -1;
    }
    g_port.ops->purge(g_port.device);
    return 0;
}

}  // namespace

namespace {

// One write, its end awaited when it went pending: the write's status, with
// the bytes that went out handed to the byte monitor.
IoStatus write_all(const uint8_t *bytes, uint32_t count, uint32_t *moved) {
    *moved = 0;
    IoStatus status = g_port.ops->write(g_port.device, bytes, count, moved);
    if (status == IoStatus::pending) {
        status = g_port.ops->wait_write(g_port.device, moved) ? IoStatus::done : IoStatus::pending;
    }
    if (status != IoStatus::failed) {
        monitor_bytes(Direction::tx, bytes, *moved < count ? *moved : count);
        note_written(bytes, count);
    }
    if (status != IoStatus::done) note_port_failure();
    return status;
}

}  // namespace

int send_bytes(const uint8_t *bytes, int count) {
    uint32_t moved = 0;
    return write_all(bytes, static_cast<uint32_t>(count), &moved) == IoStatus::failed ? 0 : static_cast<int>(moved);
}

int send_with_outcome(const uint8_t *bytes, uint32_t count) {
    uint32_t moved = 0;
    switch (write_all(bytes, count, &moved)) {
        case IoStatus::done: return 1;
        case IoStatus::pending: return 0;  // went pending, then failed
        case IoStatus::failed: break;
    }
    return static_cast<int>(g_port.last_failure);
}

int send_text(const char *text) {
    return send_with_outcome(reinterpret_cast<const uint8_t *>(text), static_cast<uint32_t>(std::strlen(text)));
}

}  // namespace tandor

using namespace tandor;

extern "C" TANDOR_API int TANDOR_CALL td_uart_open(const char *port_name, int baud_rate) {
    trace("[td_dll] %s: %s, %d\r\n", "td_uart_open", port_name ? port_name : "", baud_rate);
    // The port has one record: an open port is closed before the next opens.
    if (g_port.device != nullptr) close_device();
    g_port.last_failure = 0;
    reset_exchange();
    const bool named = port_name != nullptr && port_name[0] != 0;
    const bool name_fits = named && std::strlen(port_name) < kPortNameCapacity;
    if (!name_fits) g_port.last_failure = named ? kNameTooLongError : kNoNameError;
    const int result = name_fits ? uart_open(port_name, baud_rate) : -1;
    trace("%s", result < 0 ? "uart_open fail.\n" : "uart_open ok.\n");
    return result;
}

extern "C" TANDOR_API int TANDOR_CALL td_uart_state(int *error_code) {
    if (error_code != nullptr) *error_code = static_cast<int>(g_port.last_failure);
    if (g_port.device == nullptr) return TD_PORT_CLOSED;
    return g_port.ops->lost(g_port.device) ? TD_PORT_LOST : TD_PORT_OPEN;
}

extern "C" TANDOR_API int TANDOR_CALL td_uart_close(const char *port_name) {
    trace("[td_dll] %s, %s\r\n", "td_uart_close", port_name ? port_name : "");
    if (g_port.device != nullptr) close_device();
    reset_exchange();
    return 0;
}
