#include "system_ports.h"

#include "port_list.h"

// COM5, COM12: what the operator types, and what td_uart_open takes.
QStringList system_port_names() {
    QStringList names;
    for (const tandorctl::SerialPortInfo &port : tandorctl::list_serial_ports())
        names << QString::fromStdString(tandorctl::typed_name(port));
    return names;
}
