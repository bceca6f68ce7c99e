// The COM ports present on Windows, from two sources merged: the names that
// serial drivers registered under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, and
// the COM names of the DOS device table, where some virtual-port drivers put
// a name without registering it. No port is opened to find it: an open can
// reset the device behind it or take seconds (Bluetooth ports). Vendor,
// product and serial number come from the Ports device class of SetupAPI.
#include "port_list.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string_view>

namespace tandorctl {
namespace {

// GUID_DEVCLASS_PORTS, spelled out to need no GUID library.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// "COM" and a number, in any case: the names that -p takes on Windows.
bool is_com_name(std::wstring_view name) {
    if (name.size() < 4 || name.size() > 6 || _wcsnicmp(name.data(), L"COM", 3) != 0) return false;
    return std::all_of(name.begin() + 3, name.end(), [](wchar_t c) { return std::iswdigit(c) != 0; });
}

void add_name(std::vector<std::wstring> &names, std::wstring_view name) {
    if (!is_com_name(name)) return;
    std::wstring upper(name);
    for (wchar_t &c : upper) c = wchar_t(std::towupper(c));
    if (std::find(names.begin(), names.end(), upper) == names.end()) names.push_back(upper);
}

void add_registered(std::vector<std::wstring> &names) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return;  // no serial driver has registered a port
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256];
        wchar_t data[64] = {};
        DWORD name_length = ARRAYSIZE(value_name);
        DWORD data_size = sizeof data - sizeof data[0];  // room for a NUL the data may lack
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, value_name, &name_length, nullptr, &type,
                                          reinterpret_cast<BYTE *>(data), &data_size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_SUCCESS && type == REG_SZ) add_name(names, data);
    }
    RegCloseKey(key);
}

void add_dos_devices(std::vector<std::wstring> &names) {
    std::vector<wchar_t> list(16384);
    DWORD length = 0;
    while ((length = QueryDosDeviceW(nullptr, list.data(), DWORD(list.size()))) == 0) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || list.size() >= (1u << 22)) return;
        list.resize(list.size() * 2);
    }
    // NUL-separated names, ending in an empty one.
    for (const wchar_t *name = list.data(); name < list.data() + length && *name; name += std::wcslen(name) + 1)
        add_name(names, name);
}

std::wstring device_text(HDEVINFO devices, SP_DEVINFO_DATA &device, DWORD property) {
    wchar_t text[256] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr, reinterpret_cast<BYTE *>(text),
                                           sizeof text - sizeof text[0], nullptr))
        return {};
    return text;
}

// A USB device's instance ID is USB\VID_xxxx&PID_xxxx\<serial>; without a
// serial number Windows makes up a last part that contains '&'.
std::wstring usb_serial(const std::wstring &instance) {
    if (_wcsnicmp(instance.c_str(), L"USB\\", 4) != 0) return {};
    const std::wstring last = instance.substr(instance.rfind(L'\\') + 1);
    return last.find(L'&') == std::wstring::npos ? last : std::wstring();
}

void add_details(std::vector<SerialPortInfo> &ports) {
    const HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE) continue;
        wchar_t port_name[64] = {};
        DWORD size = sizeof port_name - sizeof port_name[0];
        DWORD type = 0;
        const LONG status =
            RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(port_name), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        const auto port = std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo &info) {
            return _wcsicmp(std::wstring(info.name.begin(), info.name.end()).c_str(), port_name) == 0;
        });
        if (port == ports.end()) continue;
        port->vendor = utf8(device_text(devices, device, SPDRP_MFG));
        port->product = utf8(device_text(devices, device, SPDRP_DEVICEDESC));
        wchar_t instance[512] = {};
        if (SetupDiGetDeviceInstanceIdW(devices, &device, instance, ARRAYSIZE(instance), nullptr))
            port->serial = utf8(usb_serial(instance));
    }
    SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

std::vector<SerialPortInfo> list_serial_ports() {
    std::vector<std::wstring> names;
    add_registered(names);
    add_dos_devices(names);
    // By number, so that COM5 comes before COM12.
    std::sort(names.begin(), names.end(), [](const std::wstring &a, const std::wstring &b) {
        return std::wcstoul(a.c_str() + 3, nullptr, 10) < std::wcstoul(b.c_str() + 3, nullptr, 10);
    });
    std::vector<SerialPortInfo> ports;
    for (const std::wstring &name : names) {
        SerialPortInfo info;
        info.name = utf8(name);
        info.path = "\\\\.\\" + info.name;
        ports.push_back(info);
    }
    add_details(ports);
    return ports;
}

}  // namespace tandorctl
