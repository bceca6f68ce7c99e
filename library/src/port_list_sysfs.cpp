// Linux: the serial ports as sysfs shows them. Only sysfs and the links
// below /dev/serial/by-id are read: listing opens no device, since an open
// can reset the board behind an adapter or wait for a modem's carrier.
#include "port_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tandor {
namespace {

namespace fs = std::filesystem;

// The last part of a path. Written here rather than path::filename(), whose
// out-of-line copy would be exported with the library's symbols, as would
// a std::map of std types.
std::string last_part(const fs::path &path) {
    const std::string &text = path.native();
    return text.substr(text.rfind('/') + 1);
}

struct StableName {
    std::string tty;   // "ttyUSB0"
    std::string link;  // "/dev/serial/by-id/usb-FTDI_...-if00-port0"
};

// sysfs gives an attribute whole in one read of at most a page.
constexpr std::size_t kAttributeBound = 4096;

// The first line of a sysfs attribute, "" when there is none. One read of
// one page, which never waits: a tree that is not the kernel's (a huge
// file, a FIFO) costs no more than a real attribute and never holds the
// list up.
std::string attribute(const fs::path &file) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[kAttributeBound];
    const ssize_t length = read(fd, text, sizeof text);
    close(fd);
    if (length <= 0) return {};
    const std::string_view read_text(text, std::size_t(length));
    return std::string(read_text.substr(0, read_text.find('\n')));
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
    const std::string bus = last_part(fs::read_symlink(device / "subsystem", error));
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

// The links below /dev/serial/by-id and the ttys they lead to.
std::vector<StableName> stable_names(const fs::path &dev_root) {
    std::vector<StableName> names;
    std::error_code error;
    const fs::path folder = dev_root / "serial" / "by-id";
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code link_error;
        const fs::path target = fs::read_symlink(it->path(), link_error);
        if (link_error) continue;
        names.push_back({last_part(target), it->path().string()});
    }
    return names;
}

}  // namespace

std::vector<PortFacts> system_ports() { return sysfs_ports("/sys", "/dev"); }

std::vector<PortFacts> sysfs_ports(const std::string &sys_root, const std::string &dev_root) {
    std::vector<PortFacts> ports;
    const std::vector<StableName> by_id = stable_names(dev_root);
    std::error_code error;
    for (fs::directory_iterator it(fs::path(sys_root) / "class" / "tty", error), end; !error && it != end;
         it.increment(error)) {
        const fs::path tty = it->path();
        if (!is_serial_port(tty)) continue;
        PortFacts facts;
        const std::string name = last_part(tty);
        facts.name = (fs::path(dev_root) / name).string();
        for (const StableName &stable : by_id) {
            if (stable.tty == name) facts.by_id = stable.link;
        }
        add_device_details(tty, facts);
        ports.push_back(std::move(facts));
    }
    return ports;
}

}  // namespace tandor
