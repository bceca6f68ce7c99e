// Linux: the serial ports as sysfs shows them. Only sysfs and the links
// below /dev/serial/by-id are read: listing opens no device, since an open
// can reset the board behind an adapter or wait for a modem's carrier.
#include "port_list.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace tandor {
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
// Virtual consoles and pseudo-terminals have no device.
bool is_serial_port(const fs::path &tty) {
    std::error_code error;
    if (!fs::exists(tty / "device", error)) return false;
    return attribute(tty / "type") != "0";
}

// The buses of the machine's own UARTs, as a tty's device names its subsystem.
bool on_board_bus(const fs::path &device) {
    std::error_code error;
    const std::string bus = fs::read_symlink(device / "subsystem", error).filename().string();
    return !error && (bus == "serial-base" || bus == "platform" || bus == "pnp" || bus == "amba");
}

// USB adapters: the USB device is the first ancestor of the tty's device
// that carries idVendor; it holds the maker, the product and the serial.
void add_device_details(const fs::path &tty, PortFacts &facts) {
    std::error_code error;
    const fs::path device = fs::canonical(tty / "device", error);
    if (error) return;
    for (fs::path at = device; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        if (fs::exists(at / "idVendor", error)) {
            facts.vendor_id = attribute(at / "idVendor");
            facts.product_id = attribute(at / "idProduct");
            facts.manufacturer = attribute(at / "manufacturer");
            facts.description = attribute(at / "product");
            facts.serial_number = attribute(at / "serial");
            return;
        }
    }
    facts.built_in = on_board_bus(device);
}

// tty name -> its link below by-id ("ttyUSB0" -> "/dev/serial/by-id/usb-FTDI_...-if00-port0").
std::map<std::string, std::string> stable_names(const fs::path &dev_root) {
    std::map<std::string, std::string> names;
    std::error_code error;
    const fs::path folder = dev_root / "serial" / "by-id";
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code link_error;
        const fs::path target = fs::read_symlink(it->path(), link_error);
        if (link_error) continue;
        names.emplace(target.filename().string(), it->path().string());
    }
    return names;
}

}  // namespace

std::vector<PortFacts> system_ports() { return sysfs_ports("/sys", "/dev"); }

std::vector<PortFacts> sysfs_ports(const std::string &sys_root, const std::string &dev_root) {
    std::vector<PortFacts> ports;
    const std::map<std::string, std::string> by_id = stable_names(dev_root);
    std::error_code error;
    for (fs::directory_iterator it(fs::path(sys_root) / "class" / "tty", error), end; !error && it != end;
         it.increment(error)) {
        const fs::path tty = it->path();
        if (!is_serial_port(tty)) continue;
        PortFacts facts;
        const std::string name = tty.filename().string();
        facts.name = (fs::path(dev_root) / name).string();
        if (const auto link = by_id.find(name); link != by_id.end()) facts.by_id = link->second;
        add_device_details(tty, facts);
        ports.push_back(std::move(facts));
    }
    return ports;
}

}  // namespace tandor
