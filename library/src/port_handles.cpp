// Ports of their own: the handle's life and the calls about the port itself.
#include <new>

#include "exchange.h"
#include "serial_port.h"
#include "tandor.h"
#include "text_copy.h"
#include "trace.h"

namespace tandor {

namespace {

// Hands the words for the port's last exchange reason to copy_text and returns whatever copy_text
// returns.
int copy_words(Port &port, char *text, int capacity) { return copy_text(reason_words(port.reason), text, capacity); }

}  // namespace

}  // namespace tandor

using namespace tandor;

extern "C" {

// The handle-less form, reading the process's default port.
TANDOR_API int TANDOR_CALL td_last_exchange_words(char *text, int capacity) {
    return copy_words(default_port(), text, capacity);
}

// Returns -1 rather than TD_NO_PORT when the out-pointer is null or allocation fails; a new port
// starts as a copy of kClosedPort, closed and tracing to standard output.
TANDOR_API int TANDOR_CALL td_port_create(TdPort **port) {
    if (port == nullptr) return -1;
    *port = new (std::nothrow) TdPort(kClosedPort);
    return *port ? 0 : -1;
}

TANDOR_API int TANDOR_CALL td_port_destroy(TdPort *port) {
    if (!port) return TD_NO_PORT;
    // Closes the device before freeing the object; the handle must not be used after this call.
    close_port(*port);
    delete port;
    return 0;
}

TANDOR_API int TANDOR_CALL td_port_open(TdPort *port, const char *port_name, int baud_rate) {
    return port ? open_port(*port, port_name, baud_rate) : TD_NO_PORT;
}

TANDOR_API int TANDOR_CALL td_port_close(TdPort *port) {
    if (!port) return TD_NO_PORT;
    close_port(*port);
    return 0;
}

TANDOR_API int TANDOR_CALL td_port_state(TdPort *port, int *error_code) {
    return port ? port_condition(*port, error_code) : TD_NO_PORT;
}

// Reports the verdict derived from the reason stored by the port's last exchange.
TANDOR_API int TANDOR_CALL td_port_last_exchange(TdPort *port) { return port ? verdict_of(port->reason) : TD_NO_PORT; }

TANDOR_API int TANDOR_CALL td_port_last_exchange_words(TdPort *port, char *text, int capacity) {
    return port ? copy_words(*port, text, capacity) : TD_NO_PORT;
}

TANDOR_API int TANDOR_CALL td_port_set_trace_sink(TdPort *port, int mode, td_trace_sink sink, void *context) {
    return port ? set_trace_sink(*port, mode, sink, context) : TD_NO_PORT;
}

TANDOR_API int TANDOR_CALL td_port_set_byte_monitor(TdPort *port, td_byte_monitor monitor, void *context) {
    if (!port) return TD_NO_PORT;
    // A null monitor also clears the stored context, so no stale pointer stays paired with it.
    port->monitor = {monitor, monitor ? context : nullptr};
    return 0;
}

}  // extern "C"
