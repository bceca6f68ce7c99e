/*
 * Keeps one default Port, copied from kClosedPort on first use, and records a port's last error
 * from its ops table.
 */
#include "port_object.h"

namespace tandor {

Port &default_port() {
    static Port port = kClosedPort;
    return port;
}

PortState &port_state() { return default_port().io; }

void note_port_failure(Port &port) { port.io.last_failure = port.io.ops->last_error(); }

}  // namespace tandor
