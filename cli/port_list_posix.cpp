#include "port_list_sysfs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tandorctl {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, "" when there is none.
std::string attribute(const fs::path &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Every tty with a device behind it is a serial port, except the UART slots
// that the 8250 driver registers with no chip present (type 0, "unknown").
// Only sysfs is read: listing never opens a device.
bool is_serial_port(const fs::path &tty) {
    std::error_code error;
    if (!fs::exists(tty / "device", error)) return false;
    const std::string type = attribute(tty / "type");
    return type != "0";
}

// USB adapters: the USB device is the first ancestor of the tty's device
// that carries idVendor; it holds the manufacturer, product and serial.
void add_usb_details(const fs::path &tty, SerialPortInfo &info) {
    std::error_code error;
    fs::path at = fs::canonical(tty / "device", error);
    if (error) return;
    for (; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        if (fs::exists(at / "idVendor", error)) {
            info.vendor = attribute(at / "manufacturer");
            info.product = attribute(at / "product");
            info.serial = attribute(at / "serial");
            return;
        }
    }
}

}  // namespace

std::vector<SerialPortInfo> list_serial_ports() { return list_serial_ports_in("/sys/class/tty"); }

std::vector<SerialPortInfo> list_serial_ports_in(const fs::path &tty_class) {
    std::vector<SerialPortInfo> ports;
    std::error_code error;
    for (fs::directory_iterator it(tty_class, error), end; !error && it != end; it.increment(error)) {
        const fs::path tty = it->path();
        if (!is_serial_port(tty)) continue;
        SerialPortInfo info;
        info.name = tty.filename().string();
        info.path = "/dev/" + info.name;
        add_usb_details(tty, info);
        ports.push_back(std::move(info));
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortInfo &a, const SerialPortInfo &b) { return a.name < b.name; });
    return ports;
}

}  // namespace tandorctl
