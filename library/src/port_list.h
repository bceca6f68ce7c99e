// The system's serial ports (td_port_list). Each platform's lister gathers
// what the system says of each port, in the system's own spelling
// (PortFacts); the portable part (port_record.cpp) orders them and turns
// them into the caller's fixed records, so its rules are testable anywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tandor.h"

namespace tandor {

struct PortFacts {
    std::string name;           // what td_uart_open takes: "/dev/ttyUSB0", "COM5"
    std::string description;    // the system's words for the device, "" when it has none
    std::string manufacturer;   // "" when the system names none
    std::string serial_number;  // a USB adapter's, "" otherwise
    std::string by_id;          // Linux: the /dev/serial/by-id link to the port, "" when none
    std::string vendor_id;      // USB IDs as the system writes them, hex ("0403"); "" off USB
    std::string product_id;
    bool built_in = false;  // a UART of the machine itself rather than an adapter
};

// This platform's ports, in any order (port_list_sysfs.cpp, port_list_win32.cpp).
std::vector<PortFacts> system_ports();

// Linux: the ports of a sysfs tree and of the /dev tree beside it; "/sys"
// and "/dev" on a running system, folders of the same shape in tests.
std::vector<PortFacts> sysfs_ports(const std::string &sys_root, const std::string &dev_root);

// Windows: the USB IDs and the serial number in a device instance ID, as
// the USB driver ("USB\VID_0403&PID_6001\A50285BI") and FTDI's own driver
// ("FTDIBUS\VID_0403+PID_6001+A50285BIA\0000") write them. Without a serial
// number Windows makes up a last part holding '&': that is none.
void read_instance_id(std::string_view instance_id, PortFacts &facts);

// Name order with numbers by value: COM5 before COM12, ttyUSB2 before ttyUSB10.
bool port_name_less(std::string_view a, std::string_view b);

// One record from the facts: texts cut to their fields at a character's
// boundary, the " (COM5)" of a Windows friendly name dropped, the USB IDs
// read, a description where the system gave none. False when the name does
// not fit its field (no record: a cut name would lead to another port).
bool port_record(const PortFacts &facts, TdPortInfo &record);

// td_port_list's answer: the ports in name order, the first `capacity` of
// them written to `records`; returns how many ports there are.
int deliver_ports(std::vector<PortFacts> ports, TdPortInfo *records, int capacity);

}  // namespace tandor
