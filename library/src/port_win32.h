// The Win32 port's pieces that its own tests reach besides the table.
#pragma once

#include <windows.h>

#include "port.h"

namespace tandor {

// The DCB for the line settings, from the DCB that the device reported: the
// fields that the settings name are set, the rest kept as read.
void apply_line_settings(DCB &dcb, const LineSettings &line);

// The device's handle, for reading its state back in tests.
HANDLE port_handle(const PortDevice *device);

}  // namespace tandor
