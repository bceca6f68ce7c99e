/*
 * Port names as Qt's serial-port enumeration reports them, nothing more.
 */
#include "system_ports.h"

#include <QSerialPortInfo>

QStringList system_port_names() {
    QStringList names;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) names << port.portName();
    return names;
}
