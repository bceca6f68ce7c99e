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

}  // namespace
}  // namespace tandor
