/*
 * Builds the port list by handing td_port_list to serial_ports_from.
 */
#include "port_list.h"

namespace tandorctl {

std::vector<SerialPortInfo> list_serial_ports() { return serial_ports_from(&td_port_list); }

}  // namespace tandorctl
