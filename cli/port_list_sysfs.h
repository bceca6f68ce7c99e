// Linux: the serial ports as sysfs shows them under a tty class folder
// (/sys/class/tty on a running system, a folder of the same shape in tests).
#pragma once

#include <filesystem>
#include <vector>

#include "port_list.h"

namespace tandorctl {

std::vector<SerialPortInfo> list_serial_ports_in(const std::filesystem::path &tty_class);

}  // namespace tandorctl
