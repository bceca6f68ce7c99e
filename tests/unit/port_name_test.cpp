/*
 * Tests of the port name rules, each a table of cases run through one call with the name printed
 * on failure. windows_device_path and posix_device_path turn a name into the path handed to the
 * platform. parse_network_address splits a name with a device-server scheme into scheme, host,
 * port and TLS file options, or returns the AddressFault that names what is wrong with it.
 * port_scheme only classifies a name by its scheme and does not check the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "port_name.h"

namespace tandor {
namespace {

// A name as given and the exact device path expected for it.
struct NameCase {
    const char *name;
    const char *path;
};

TEST(WindowsDevicePath, FollowsTheComRule) {
    // Per the table, a bare number gains "COM", and a name not starting with upper-case "COM" gets
    // "COM" put in front unchanged. The "\\.\" prefix goes onto COM10, "COM 12" and the over-long
    // number, but not onto COM0 to COM9, COM03 or COM-12.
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
        // sizeof path passes the capacity in chars.
        char path[kDevicePathCapacity];
        windows_device_path(c.name, path, sizeof path);
        EXPECT_STREQ(path, c.path) << "name " << c.name;
    }
}

TEST(WindowsDevicePath, WorksOnWideNamesAndTheLongestName) {
    // The wide overload takes its capacity as a count of wchar_t, not bytes.
    wchar_t path[kDevicePathCapacity];
    windows_device_path(L"COM12", path, kDevicePathCapacity);
    EXPECT_EQ(std::wstring(path), L"\\\\.\\COM12");

    // "COM" plus 124 digits is 127 characters. With the 4-character prefix that makes 131, plus
    // the terminator, so kDevicePathCapacity must be at least 132 for this to pass.
    const std::string name = "COM" + std::string(124, '7');  // 127 characters
    char long_path[kDevicePathCapacity];
    windows_device_path(name.c_str(), long_path, sizeof long_path);
    EXPECT_EQ(std::string(long_path), "\\\\.\\" + name);
}

// A name with a slash is a path (relative ones from the working folder);
// only a bare name goes below /dev.
TEST(PosixDevicePath, TakesPathsAsTheyAreAndLooksInDevForBareNames) {
    // An empty name still gets the "/dev/" folder, and "pts/3" stays relative because it holds a
    // slash.
    const NameCase cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},  {"/dev/pts/3", "/dev/pts/3"},   {"pts/3", "pts/3"}, {"./lampA", "./lampA"},
        {"../w/lampA", "../w/lampA"}, {"links/lampA", "links/lampA"}, {"", "/dev/"},      {"lampA", "/dev/lampA"}};
    for (const NameCase &c : cases) {
        char path[kDevicePathCapacity];
        posix_device_path(c.name, path, sizeof path);
        EXPECT_STREQ(path, c.path) << "name " << c.name;
    }
}

// Names with a device-server scheme become a host and a port; every other
// name stays local, and a malformed network name is refused with what is
// wrong with it, not opened.
TEST(NetworkPortName, SplitsHostAndPort) {
    using F = AddressFault;
    // host and port are the expected strings; both stay empty whenever a fault is expected.
    struct Case {
        const char *name;
        AddressFault fault;
        PortScheme scheme;
        const char *host;
        const char *port;
    } const cases[] = {
        {"socket://127.0.0.1:2000", F::none, PortScheme::raw_tcp, "127.0.0.1", "2000"},
        {"tcp://lamps.example:65535", F::none, PortScheme::raw_tcp, "lamps.example", "65535"},
        {"RFC2217://gw:1", F::none, PortScheme::rfc2217, "gw", "1"},
        {"rfc2217://[::1]:7000", F::none, PortScheme::rfc2217, "::1", "7000"},
        {"rfc2217://[fe80::1%eth0]:7000", F::none, PortScheme::rfc2217, "fe80::1%eth0", "7000"},
        {"socket://127.0.0.1", F::no_port_number, PortScheme::local, "", ""},
        {"socket://127.0.0.1:", F::no_port_number, PortScheme::local, "", ""},
        {"socket://host/x", F::no_port_number, PortScheme::local, "", ""},
        {"rfc2217://", F::no_host, PortScheme::local, "", ""},
        {"socket://:2000", F::no_host, PortScheme::local, "", ""},
        {"socket://host:0", F::bad_port_number, PortScheme::local, "", ""},
        {"socket://host:65536", F::bad_port_number, PortScheme::local, "", ""},
        {"socket://host:99999", F::bad_port_number, PortScheme::local, "", ""},
        {"socket://host:020000", F::bad_port_number, PortScheme::local, "", ""},
        {"socket://host:-1", F::bad_port_number, PortScheme::local, "", ""},
        {"socket://host:2000/x", F::bad_port_number, PortScheme::local, "", ""},
        {"socket://host:2000?logging=debug", F::bad_port_number, PortScheme::local, "", ""},
        {"rfc2217://[::1:7000", F::no_host, PortScheme::local, "", ""},
        {"rfc2217://::1:7000", F::no_host, PortScheme::local, "", ""},
        {"foo://lamp:7000", F::unknown_kind, PortScheme::local, "", ""},
        {"loop://", F::unknown_kind, PortScheme::local, "", ""},
        {"ttyUSB0", F::not_network, PortScheme::local, "", ""},
        {"/dev/socket://x:1", F::not_network, PortScheme::local, "", ""},
    };
    // Every failing case expects scheme local and empty host and port, so a refused name leaves
    // the address unfilled. The table takes ports 1 to 65535 and refuses "020000" even though its
    // value is 20000. IPv6 hosts, zone included, need brackets. Anything after the port in a plain
    // form counts as a bad port number.
    for (const Case &c : cases) {
        NetworkAddress address;
        EXPECT_EQ(parse_network_address(c.name, &address), c.fault) << c.name;
        EXPECT_EQ(address.scheme, c.scheme) << c.name;
        EXPECT_STREQ(address.host, c.host) << c.name;
        EXPECT_STREQ(address.port, c.port) << c.name;
    }
}

// The TLS forms keep the plain form's scheme, and carry their files as
// options after the port; anything else there is refused.
TEST(NetworkPortName, TlsNamesCarryTheirFiles) {
    using F = AddressFault;
    struct Case {
        const char *name;
        AddressFault fault;
        PortScheme scheme;
        const char *ca;
        const char *cert;
        const char *key;
    } const cases[] = {
        {"tls://gw:7000", F::none, PortScheme::raw_tcp, "", "", ""},
        {"RFC2217+TLS://gw:7000?ca=/etc/ca.pem", F::none, PortScheme::rfc2217, "/etc/ca.pem", "", ""},
        {"tls://gw:7000?cert=me.pem&ca=c/a.pem", F::none, PortScheme::raw_tcp, "c/a.pem", "me.pem", ""},
        {"tls://[::1]:7000?ca=a&cert=b&key=k", F::none, PortScheme::raw_tcp, "a", "b", "k"},
        {"tls://gw:7000?", F::bad_option, PortScheme::local, "", "", ""},
        {"tls://gw:7000?ca=", F::bad_option, PortScheme::local, "", "", ""},
        {"tls://gw:7000?ca=a&ca=b", F::bad_option, PortScheme::local, "", "", ""},
        {"tls://gw:7000?verify=no", F::bad_option, PortScheme::local, "", "", ""},
        {"tls://gw:7000?ca=a&", F::bad_option, PortScheme::local, "", "", ""},
        {"tls://gw:7000/x", F::bad_port_number, PortScheme::local, "", "", ""},
        {"rfc2217://gw:7000?ca=a", F::bad_port_number, PortScheme::local, "", "", ""},
        {"tls+rfc2217://gw:7000", F::unknown_kind, PortScheme::local, "", "", ""},
    };
    // tls is expected true exactly when the parse succeeds. Options ca, cert and key may come in
    // any order, each once and non-empty. An empty query or a trailing '&' is refused. A query on
    // plain rfc2217 is a bad port number, and only the "+tls" suffix order is a known kind.
    for (const Case &c : cases) {
        NetworkAddress address;
        EXPECT_EQ(parse_network_address(c.name, &address), c.fault) << c.name;
        EXPECT_EQ(address.scheme, c.scheme) << c.name;
        EXPECT_EQ(address.tls, c.fault == F::none) << c.name;
        EXPECT_STREQ(address.ca, c.ca) << c.name;
        EXPECT_STREQ(address.cert, c.cert) << c.name;
        EXPECT_STREQ(address.key, c.key) << c.name;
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
        {"tls://x", PortScheme::raw_tcp},
        {"rfc2217+tls://x", PortScheme::rfc2217},
        {"COM3", PortScheme::local},
        {"socket:/x", PortScheme::local},
        {"rfc2217:", PortScheme::local},
        {"", PortScheme::local},
        {"sockets://x:1", PortScheme::unknown},
        {"foo://lamp:7000", PortScheme::unknown},
        {"git+ssh://x", PortScheme::unknown},
        {"C://lamp", PortScheme::local},
        {"1a://x", PortScheme::local},
        {"./a://b", PortScheme::local},
        {"/dev/a://b", PortScheme::local},
    };
    for (const Case &c : cases) EXPECT_EQ(port_scheme(c.name), c.scheme) << c.name;
}

}  // namespace
}  // namespace tandor
