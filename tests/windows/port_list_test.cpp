// td_port_list() under Wine. scripts/test-windows registers the
// simulators' ports with Wine (HKLM\Software\Wine\Ports) and restarts it,
// so they appear as Windows ports do: in SERIALCOMM and as DOS devices.
// Nothing here opens a port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "port_list.h"
#include "wine_setup.h"

namespace {

using tandor::test::env;

using tandorctl::SerialPortInfo;

std::vector<SerialPortInfo> list_serial_ports() { return tandorctl::serial_ports_from(&td_port_list); }

TEST(PortList, NamesTheRegisteredPortsInOrderOfNumber) {
    const std::string registered = env("TANDOR_COM_REGISTERED");  // e.g. "COM5 COM6 COM12"
    if (registered.empty()) GTEST_SKIP() << "TANDOR_COM_REGISTERED not set: run scripts/test-windows";
    const auto ports = list_serial_ports();
    std::string names;
    for (const SerialPortInfo &port : ports) {
        names += (names.empty() ? "" : " ") + port.name;
        EXPECT_EQ(port.path, "\\\\.\\" + port.name);
        // Wine's ports have no device details: the plain words stand in.
        EXPECT_FALSE(port.description.empty()) << port.name;
    }
    // The registered ones, in this order (COM12 after COM5: by number, not by text).
    std::size_t from = 0;
    for (std::size_t at = 0; at <= registered.size();) {
        const std::size_t end = std::min(registered.find(' ', at), registered.size());
        const std::string name = registered.substr(at, end - at);
        const auto found = std::find_if(ports.begin() + std::ptrdiff_t(from), ports.end(),
                                        [&](const SerialPortInfo &port) { return port.name == name; });
        ASSERT_NE(found, ports.end()) << name << " missing or out of order in: " << names;
        from = std::size_t(found - ports.begin()) + 1;
        at = end + 1;
    }
    // A port that leads nowhere is not listed, and none twice.
    const auto named = [&](const std::string &name) {
        return std::count_if(ports.begin(), ports.end(), [&](const SerialPortInfo &port) { return port.name == name; });
    };
    EXPECT_EQ(named(env("TANDOR_COM_UNMAPPED")), 0) << names;
    for (const SerialPortInfo &port : ports) EXPECT_EQ(named(port.name), 1) << names;
}

}  // namespace
