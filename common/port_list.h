// The serial ports present on this system: tandorctl's `ports` and watch,
// and Sedrake's port list on Windows. One implementation per platform: the
// Windows one here (port_list_win32.cpp), the Linux one with tandorctl.
#pragma once

#include <cctype>
#include <string>
#include <vector>

namespace tandorctl {

struct SerialPortInfo {
    std::string name;     // what -p takes: "ttyUSB0", "COM3"
    std::string path;     // the device: "/dev/ttyUSB0", "\\.\COM3"
    std::string vendor;   // USB adapters: manufacturer, "" when the system gives none
    std::string product;  // USB adapters: product name, ""  when the system gives none
    std::string serial;   // USB adapters: serial number, "" when the system gives none
};

// The ports present now, sorted by name (on Windows by number: COM5 before COM12).
std::vector<SerialPortInfo> list_serial_ports();

// A port as a person types it: "COM5" on Windows, where nobody types
// "\\.\COM5" below COM10; the device path "/dev/ttyUSB0" elsewhere.
inline const std::string &typed_name(const SerialPortInfo &port) {
#if defined(_WIN32)
    return port.name;
#else
    return port.path;
#endif
}

// One spelling for each port, to tell whether two names lead to one device.
// Windows names ignore case, and "\\.\COM5" is COM5; elsewhere a name is
// its own spelling.
inline std::string port_spelling(std::string name) {
#if defined(_WIN32)
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    for (char &c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
#endif
    return name;
}

}  // namespace tandorctl
