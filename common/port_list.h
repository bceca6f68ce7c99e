// The serial ports present on this system, as the library's td_port_list()
// reports them: tandorctl's `ports` and watch link the library and call it
// (list_serial_ports), Sedrake calls the export of the library it loaded
// (serial_ports_from). One lister per platform, in the library.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tandor.h"

namespace tandorctl {

struct SerialPortInfo {
    std::string name;          // what -p takes: "ttyUSB0", "COM3"
    std::string path;          // the device: "/dev/ttyUSB0", "\\.\COM3"
    std::string description;   // "FT232R USB UART", "USB Serial Port", "built-in serial port"
    std::string manufacturer;  // "" when the system names none
    std::string serial;        // USB adapters: serial number, "" when the system gives none
    std::string by_id;         // Linux: "/dev/serial/by-id/usb-...", "" when there is none
    int vendor_id = -1;        // USB IDs, -1 off USB
    int product_id = -1;
};

using PortListExport = int(TANDOR_CALL *)(TdPortInfo *, int);

// The ports that a td_port_list export reports, in its order (by name).
inline std::vector<SerialPortInfo> serial_ports_from(PortListExport list_ports) {
    std::vector<TdPortInfo> records(16);
    int count = 0;
    // A port may come between the calls: ask until the room was enough.
    while ((count = list_ports(records.data(), int(records.size()))) > int(records.size()))
        records.resize(std::size_t(count) + 8);
    std::vector<SerialPortInfo> ports;
    for (int i = 0; i < count; ++i) {
        const TdPortInfo &record = records[std::size_t(i)];
        SerialPortInfo port;
        port.path = record.name;
#if defined(_WIN32)
        port.name = port.path;
        port.path = "\\\\.\\" + port.name;
#else
        port.name = port.path.substr(port.path.rfind('/') + 1);
#endif
        port.description = record.description;
        port.manufacturer = record.manufacturer;
        port.serial = record.serial_number;
        port.by_id = record.by_id;
        port.vendor_id = record.vendor_id;
        port.product_id = record.product_id;
        ports.push_back(std::move(port));
    }
    return ports;
}

// The ports present now, from the linked library (cli/port_list.cpp).
std::vector<SerialPortInfo> list_serial_ports();

// "0403:6001", the USB IDs as lsusb and Device Manager show them; "" off USB.
inline std::string usb_ids(const SerialPortInfo &port) {
    if (port.vendor_id < 0 || port.product_id < 0) return {};
    char text[24];
    std::snprintf(text, sizeof text, "%04x:%04x", unsigned(port.vendor_id) & 0xFFFFu,
                  unsigned(port.product_id) & 0xFFFFu);
    return text;
}

// What tells one adapter from another, after its description:
// "FTDI, 0403:6001, serial A50285BI"; "" for a port without such details.
inline std::string port_details(const SerialPortInfo &port) {
    std::string details;
    const auto add = [&](const std::string &part) {
        if (!part.empty()) details += (details.empty() ? "" : ", ") + part;
    };
    add(port.manufacturer);
    add(usb_ids(port));
    if (!port.serial.empty()) add("serial " + port.serial);
    return details;
}

// The description with its details: "FT232R USB UART (FTDI, 0403:6001, serial A50285BI)".
inline std::string port_label(const SerialPortInfo &port) {
    const std::string details = port_details(port);
    return details.empty() ? port.description : port.description + " (" + details + ")";
}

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
