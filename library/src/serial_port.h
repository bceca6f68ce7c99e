// A port's device: opening, closing and the write primitives.
#pragma once

#include <cstdint>

#include "port_object.h"

namespace tandor {

// Opens the port, closing the device it held first; 0, or -1 with the
// reason traced and kept. Prints td_uart_open's trace lines.
int open_port(Port &port, const char *port_name, int baud_rate);
// Closes the device, if any; nothing is owed any more.
void close_port(Port &port);
// TD_PORT_CLOSED, _OPEN or _LOST, with the last failure's code.
int port_condition(Port &port, int *error_code);

// Counted write; the bytes written, 0 when the write failed.
int send_bytes(Port &port, const uint8_t *bytes, int count);
// Counted write; its outcome: 1 when written, 0 when the write started and
// did not finish by its deadline (or failed on the way), otherwise the
// platform's error code of a write refused at once.
int send_with_outcome(Port &port, const uint8_t *bytes, uint32_t count);
// send_with_outcome of a NUL-terminated text, without its terminator.
int send_text(Port &port, const char *text);

}  // namespace tandor
