// The serial ports present on this system, for `ports` and for spotting an
// adapter that was just plugged in. One implementation per platform.
#pragma once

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

// The ports present now, sorted by name.
std::vector<SerialPortInfo> list_serial_ports();

}  // namespace tandorctl
