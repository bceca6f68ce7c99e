#include <gtest/gtest.h>

#include <string>

#include "port_name.h"

namespace tandor {
namespace {

struct NameCase {
    const char *name;
    const char *path;
};

TEST(WindowsDevicePath, FollowsTheComRule) {
    const NameCase cases[] = {
        {"COM3", "COM3"},
        {"COM9", "COM9"},
        {"COM0", "COM0"},
        {"COM10", "\\\\.\\COM10"},
        {"7", "COM7"},
        {"com4", "COMcom4"},
        {"MCOM12", "COMCOM12"},
        {"COM03", "COM03"},
        {"", "COM"},
        {"COM 12", "\\\\.\\COM 12"},
        {"COM-12", "COM-12"},
        {"COM99999999999999999999", "\\\\.\\COM99999999999999999999"},
    };
    for (const NameCase &c : cases) {
        char path[kDevicePathCapacity];
        windows_device_path(c.name, path, sizeof path);
        EXPECT_STREQ(path, c.path) << "name " << c.name;
    }
}

TEST(WindowsDevicePath, WorksOnWideNamesAndTheLongestName) {
    wchar_t path[kDevicePathCapacity];
    windows_device_path(L"COM12", path, kDevicePathCapacity);
    EXPECT_EQ(std::wstring(path), L"\\\\.\\COM12");

    const std::string name = "COM" + std::string(124, '7');  // 127 characters
    char long_path[kDevicePathCapacity];
    windows_device_path(name.c_str(), long_path, sizeof long_path);
    EXPECT_EQ(std::string(long_path), "\\\\.\\" + name);
}

TEST(PosixDevicePath, KeepsAbsolutePathsAndLooksInDev) {
    const NameCase cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/3", "/dev/pts/3"}, {"pts/3", "/dev/pts/3"}, {"", "/dev/"}};
    for (const NameCase &c : cases) {
        char path[kDevicePathCapacity];
        posix_device_path(c.name, path, sizeof path);
        EXPECT_STREQ(path, c.path) << "name " << c.name;
    }
}

// Names with a device-server scheme become a host and a port; every other
// name stays local, and a malformed network name is refused, not opened.
TEST(NetworkPortName, SplitsHostAndPort) {
    struct Case {
        const char *name;
        PortScheme scheme;  // local: not a well-formed network name
        const char *host;
        const char *port;
    } const cases[] = {
        {"socket://127.0.0.1:2000", PortScheme::raw_tcp, "127.0.0.1", "2000"},
        {"tcp://lamps.example:65535", PortScheme::raw_tcp, "lamps.example", "65535"},
        {"RFC2217://gw:1", PortScheme::rfc2217, "gw", "1"},
        {"rfc2217://[::1]:7000", PortScheme::rfc2217, "::1", "7000"},
        {"rfc2217://[fe80::1%eth0]:7000", PortScheme::rfc2217, "fe80::1%eth0", "7000"},
        {"socket://127.0.0.1", PortScheme::local, "", ""},
        {"socket://:2000", PortScheme::local, "", ""},
        {"socket://host:0", PortScheme::local, "", ""},
        {"socket://host:65536", PortScheme::local, "", ""},
        {"socket://host:020000", PortScheme::local, "", ""},
        {"socket://host:2000/x", PortScheme::local, "", ""},
        {"socket://host:2000?logging=debug", PortScheme::local, "", ""},
        {"rfc2217://[::1:7000", PortScheme::local, "", ""},
        {"rfc2217://::1:7000", PortScheme::local, "", ""},
        {"ttyUSB0", PortScheme::local, "", ""},
        {"/dev/socket://x:1", PortScheme::local, "", ""},
        {"loop://", PortScheme::local, "", ""},
    };
    for (const Case &c : cases) {
        NetworkAddress address;
        EXPECT_EQ(parse_network_address(c.name, &address), c.scheme != PortScheme::local) << c.name;
        EXPECT_EQ(address.scheme, c.scheme) << c.name;
        EXPECT_STREQ(address.host, c.host) << c.name;
        EXPECT_STREQ(address.port, c.port) << c.name;
    }
}

TEST(NetworkPortName, OnlyTheSchemeDecidesWhereANameGoes) {
    struct Case {
        const char *name;
        PortScheme scheme;
    } const cases[] = {
        {"socket://x", PortScheme::raw_tcp},
        {"Tcp://", PortScheme::raw_tcp},
        {"rfc2217://", PortScheme::rfc2217},
        {"COM3", PortScheme::local},
        {"socket:/x", PortScheme::local},
        {"rfc2217:", PortScheme::local},
        {"", PortScheme::local},
        {"sockets://x:1", PortScheme::local},
    };
    for (const Case &c : cases) EXPECT_EQ(port_scheme(c.name), c.scheme) << c.name;
}

}  // namespace
}  // namespace tandor
