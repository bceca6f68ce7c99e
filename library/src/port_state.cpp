#include "port.h"

namespace tandor {

PortState &port_state() {
    static PortState port = {&platform_port_ops, nullptr, 0};
    return port;
}

void note_port_failure() { port_state().last_failure = port_state().ops->last_error(); }

void discard_input() { port_state().ops->discard_input(port_state().device); }

}  // namespace tandor
