/*
 * Implements the port identity calls from the system's port list. An identity is a listed port's
 * manufacturer, description and serial joined by newlines. A port missing from the list is probed
 * by opening it. The folder setter does nothing here.
 */
#include "port_identity.h"

#include "port_list.h"
#include "system_ports.h"

#include <windows.h>

namespace {

const tandorctl::SerialPortInfo *listed(const std::vector<tandorctl::SerialPortInfo> &ports, const QString &name) {
    // The given name is converted with port_spelling before it is compared with each listed name.
    const std::string spelling = tandorctl::port_spelling(name.toStdString());
    for (const tandorctl::SerialPortInfo &port : ports) {
        if (port.name == spelling) return &port;
    }
    return nullptr;
}

}  // namespace

void set_port_identity_folder(const QString &) {}

QString port_identity(const QString &name) {
    const auto ports = system_port_details();
    const tandorctl::SerialPortInfo *port = listed(ports, name);
    // A port with an empty serial gets no identity, so its return can only be told by its name.
    if (!port || port->serial.empty()) return QString();
    return QString::fromStdString(port->manufacturer + '\n' + port->description + '\n' + port->serial);
}

QString port_of_identity(const QString &identity, const QString &name) {
    for (const tandorctl::SerialPortInfo &port : system_port_details()) {
        if (QString::fromStdString(port.manufacturer + '\n' + port.description + '\n' + port.serial) != identity)
            continue;
        // The first listed port whose joined fields equal the identity wins; the caller's own
        // spelling is kept when it still names that port.
        return port.name == tandorctl::port_spelling(name.toStdString()) ? name : QString::fromStdString(port.name);
    }
    return QString();
}

bool port_present(const QString &name) {
    if (listed(system_port_details(), name)) return true;
    // Not listed (Wine lists only the registered ports): an open, closed at
    // once, tells. A port held by another program is there too.
    const std::wstring path =
        L"\\\\.\\" + QString::fromStdString(tandorctl::port_spelling(name.toStdString())).toStdWString();
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    const DWORD error = GetLastError();
    // These two errors mean the device exists but is held, so it counts as present; any other
    // error means absent.
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}
