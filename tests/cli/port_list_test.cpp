// The Linux serial-port list over a folder shaped like /sys: which ttys are
// ports, and the USB details found above a tty's device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "port_list_sysfs.h"

namespace {

namespace fs = std::filesystem;
using tandorctl::list_serial_ports_in;

class FakeSysfs {
public:
    FakeSysfs() {
        // mkdtemp fills in the trailing XXXXXX in place, so the name must be a writable array and
        // is read back from it afterwards.
        char name[] = "/tmp/tandorctl-sysfs-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
        root_ = name;
    }
    ~FakeSysfs() { fs::remove_all(root_); }

    // Makes any missing parent folders, then writes the text plus a newline; the path is relative
    // to the fake root.
    void file(const std::string &path, const std::string &text) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text << "\n";
    }
    // class/tty/NAME with its device link to devices/DEVICE.
    void tty(const std::string &name, const std::string &device) {
        fs::create_directories(root_ / "class/tty" / name);
        // An empty device name leaves the tty without a device link, as a virtual console has
        // none.
        if (device.empty()) return;
        fs::create_directories(root_ / "devices" / device);
        // The link holds an absolute path inside the temporary tree, so following it never leaves
        // the fake /sys.
        fs::create_directory_symlink(root_ / "devices" / device, root_ / "class/tty" / name / "device");
    }
    fs::path tty_class() const { return root_ / "class/tty"; }

private:
    fs::path root_;
};

// Five ttys go in and three come out: tty0 has no device and ttyS1 reports type 0. USB details are
// read from the folder that holds idVendor, which is two levels above ttyUSB0's device but one
// above ttyACM0's.
TEST(PortList, ListsTtysWithADeviceAndTheirUsbDetails) {
    FakeSysfs sys;
    sys.tty("tty0", "");  // a virtual console: no device
    sys.tty("ttyS0", "platform/serial8250/ttyS0");
    sys.file("class/tty/ttyS0/type", "4");  // a 16550A
    sys.tty("ttyS1", "platform/serial8250/ttyS1");
    sys.file("class/tty/ttyS1/type", "0");  // a slot with no UART
    sys.tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0");
    sys.file("devices/pci0/usb1/1-1/idVendor", "0403");
    sys.file("devices/pci0/usb1/1-1/manufacturer", "FTDI");
    sys.file("devices/pci0/usb1/1-1/product", "FT232R USB UART");
    sys.file("devices/pci0/usb1/1-1/serial", "A50285BI");
    sys.tty("ttyACM0", "pci0/usb1/1-2/1-2:1.0");
    sys.file("devices/pci0/usb1/1-2/idVendor", "2341");
    sys.file("devices/pci0/usb1/1-2/product", "Lamp bridge");

    const auto ports = list_serial_ports_in(sys.tty_class());
    // Asserted, not expected, so the indexed loop below never runs past the end of ports or
    // expected.
    ASSERT_EQ(ports.size(), 3u);
    // In name order, as the list is expected to be sorted: 'A' < 'S' < 'U' puts ttyACM0, ttyS0,
    // ttyUSB0.
    const struct {
        const char *name, *vendor, *product, *serial;
    } expected[] = {
        {"ttyACM0", "", "Lamp bridge", ""},
        {"ttyS0", "", "", ""},
        {"ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI"},
    };
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(ports[i].name, expected[i].name);
        // The path is /dev/ plus the name, never a path inside the fake tree.
        EXPECT_EQ(ports[i].path, std::string("/dev/") + expected[i].name);
        EXPECT_EQ(ports[i].vendor, expected[i].vendor);
        EXPECT_EQ(ports[i].product, expected[i].product);
        EXPECT_EQ(ports[i].serial, expected[i].serial);
    }
}

// A folder that does not exist yields an empty list, not an error.
TEST(PortList, NoTtyClassMeansNoPorts) { EXPECT_TRUE(list_serial_ports_in("/tmp/tandorctl-no-such-sysfs").empty()); }

}  // namespace
