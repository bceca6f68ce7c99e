// The Linux port list over folders shaped like /sys and /dev: which ttys are
// ports, their USB details and stable names, the records td_port_list gives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "port_list.h"

namespace {

namespace fs = std::filesystem;

// Builds a throwaway root holding sys and dev folders, and removes it whole when destroyed. Every
// helper takes paths relative to that root, and sys() and dev() give the absolute folders to hand
// to sysfs_ports.
class FakeSystem {
public:
    FakeSystem() {
        // mkdtemp replaces the trailing XXXXXX in place, so the name must be a writable array. A
        // failure throws, so no test runs against a folder it did not make.
        char name[] = "/tmp/tandor-sysfs-XXXXXX";
        if (!mkdtemp(name)) throw std::runtime_error("mkdtemp");
        root_ = name;
        fs::create_directories(root_ / "dev");
    }
    ~FakeSystem() { fs::remove_all(root_); }

    // Parent folders are made first. A newline is added after the text, and the expected values
    // carry none, so the lister must drop it.
    void file(const std::string &path, const std::string &text) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text << "\n";
    }
    // A named pipe where a file is expected: a lister that opened or read it blocking would hang
    // the test. This shows entries are not waited on.
    void fifo(const std::string &path) {
        fs::create_directories((root_ / path).parent_path());
        ASSERT_EQ(mkfifo((root_ / path).c_str(), 0600), 0);
    }
    // The target is stored as given, so a relative target such as "../../ttyUSB0" resolves from
    // the link's own folder.
    void link(const std::string &path, const std::string &target) {
        fs::create_directories((root_ / path).parent_path());
        fs::create_symlink(target, root_ / path);
    }
    // sys/class/tty/NAME with its device link to sys/devices/DEVICE, on BUS.
    void tty(const std::string &name, const std::string &device, const std::string &bus = "") {
        // The class entry is made even with no device, which is the shape given to tty0 and ptmx.
        fs::create_directories(root_ / "sys/class/tty" / name);
        if (device.empty()) return;
        fs::create_directories(root_ / "sys/devices" / device);
        // The device link holds an absolute path inside the fake root, so following it never
        // leaves the root.
        fs::create_directory_symlink(root_ / "sys/devices" / device, root_ / "sys/class/tty" / name / "device");
        // sys/bus/BUS itself is never created, so only the last part of the link's target can tell
        // the lister the bus.
        if (!bus.empty()) link("sys/devices/" + device + "/subsystem", (root_ / "sys/bus" / bus).string());
    }
    std::string sys() const { return (root_ / "sys").string(); }
    std::string dev() const { return (root_ / "dev").string(); }

private:
    fs::path root_;
};

TEST(SysfsPortList, ListsTtysWithADeviceAndWhatIsAttached) {
    FakeSystem system;
    system.tty("tty0", "");  // a virtual console: no device
    system.tty("ptmx", "");  // the pseudo-terminal master: no device
    system.tty("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "serial-base");
    system.file("sys/class/tty/ttyS0/type", "4");  // a 16550A
    system.tty("ttyS1", "pnp0/00:00/00:00:0/00:00:0.1", "serial-base");
    system.file("sys/class/tty/ttyS1/type", "0");  // a slot with no UART
    system.tty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial");
    system.file("sys/devices/pci0/usb1/1-1/idVendor", "0403");
    system.file("sys/devices/pci0/usb1/1-1/idProduct", "6001");
    system.file("sys/devices/pci0/usb1/1-1/manufacturer", "FTDI");
    system.file("sys/devices/pci0/usb1/1-1/product", "FT232R USB UART");
    system.file("sys/devices/pci0/usb1/1-1/serial", "A50285BI");
    system.link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");
    system.tty("ttyACM10", "pci0/usb1/1-2/1-2:1.0", "usb");
    system.file("sys/devices/pci0/usb1/1-2/idVendor", "2341");
    system.file("sys/devices/pci0/usb1/1-2/idProduct", "0043");
    system.tty("ttyACM2", "pci0/usb1/1-3/1-3:1.0", "usb");
    system.file("sys/devices/pci0/usb1/1-3/idVendor", "1a86");
    system.file("sys/devices/pci0/usb1/1-3/idProduct", "55d3");
    system.file("sys/devices/pci0/usb1/1-3/product", "Lamp bridge");
    system.tty("ttyXR0", "pci0/0000:03:00.0", "pci");  // a serial card
    // A tree that is not the kernel's: a FIFO where a type or a text should
    // be (never waited for), a product name of 1 MiB (one page of it read).
    system.tty("ttyS2", "pnp0/00:00/00:00:0/00:00:0.2", "serial-base");
    system.fifo("sys/class/tty/ttyS2/type");
    system.tty("ttyUSB1", "pci0/usb1/1-4/1-4:1.0/ttyUSB1", "usb-serial");
    system.file("sys/devices/pci0/usb1/1-4/idVendor", "0403");
    system.file("sys/devices/pci0/usb1/1-4/idProduct", "6015");
    system.fifo("sys/devices/pci0/usb1/1-4/manufacturer");
    system.file("sys/devices/pci0/usb1/1-4/product", std::string(1 << 20, 'p'));
    system.fifo("sys/devices/pci0/usb1/1-4/serial");

    // The lister reads the fake tree; deliver_ports later sorts the results and copies them into
    // fixed records.
    const std::vector<tandor::PortFacts> facts = tandor::sysfs_ports(system.sys(), system.dev());
    // Checks that the 1 MiB product file was read only in part.
    for (const tandor::PortFacts &port : facts) EXPECT_LE(port.description.size(), 4096u) << port.name;
    // Eight slots for seven expected ports, so an extra listed port would show up in the count
    // instead of being cut off.
    std::vector<TdPortInfo> records(8);
    const int count = tandor::deliver_ports(facts, records.data(), 8);
    const std::string dev = system.dev() + "/";
    // Order is by name with numbers by value, so ttyACM2 comes before ttyACM10. ttyS1 (type 0),
    // tty0 and ptmx are left out. ttyS2 is kept despite its FIFO type. ttyUSB1's FIFO texts become
    // empty and its description is cut to the text capacity. Non-USB ports get -1 IDs and a
    // generic description chosen by bus.
    const struct {
        std::string name, description, manufacturer, serial, by_id;
        int vendor_id, product_id;
    } expected[] = {
        {"ttyACM2", "Lamp bridge", "", "", "", 0x1a86, 0x55d3},
        {"ttyACM10", "USB serial adapter", "", "", "", 0x2341, 0x0043},
        {"ttyS0", "built-in serial port", "", "", "", -1, -1},
        {"ttyS2", "built-in serial port", "", "", "", -1, -1},
        {"ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI",
         dev + "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 0x0403, 0x6001},
        {"ttyUSB1", std::string(TD_PORT_TEXT_CAPACITY - 1, 'p'), "", "", "", 0x0403, 0x6015},
        {"ttyXR0", "serial port", "", "", "", -1, -1},
    };
    // An ASSERT rather than an EXPECT, so the loop below never reads records beyond those filled.
    ASSERT_EQ(count, int(std::size(expected)));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const TdPortInfo &port = records[i];
        // Names come back as the dev folder plus the tty name.
        EXPECT_EQ(port.name, dev + expected[i].name);
        EXPECT_EQ(port.description, expected[i].description);
        EXPECT_EQ(port.manufacturer, expected[i].manufacturer);
        EXPECT_EQ(port.serial_number, expected[i].serial);
        EXPECT_EQ(port.by_id, expected[i].by_id);
        EXPECT_EQ(port.vendor_id, expected[i].vendor_id);
        EXPECT_EQ(port.product_id, expected[i].product_id);
    }
}

// A missing class folder gives an empty list, not a failure.
TEST(SysfsPortList, NoTtyClassMeansNoPorts) {
    EXPECT_TRUE(tandor::sysfs_ports("/tmp/tandor-no-such-sysfs", "/tmp/tandor-no-such-dev").empty());
}

}  // namespace
