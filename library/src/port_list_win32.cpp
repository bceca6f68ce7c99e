// Windows: the COM ports present, from two sources merged: the names that
// serial drivers registered under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (all
// that Wine offers), and the COM names of the DOS device table, where some
// virtual-port drivers put a name without registering it. No port is opened
// to find it: an open can reset the device behind it or take seconds
// (Bluetooth ports). The friendly name, maker, serial number and USB IDs
// come from the Ports device class of SetupAPI, for the ports it knows.
#include "port_list.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace tandor {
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

// "COM" and a number, in any case: the names that td_uart_open takes.
bool is_com_name(std::wstring_view name) {
    if (name.size() < 4 || name.size() > 6 || _wcsnicmp(name.data(), L"COM", 3) != 0) return false;
    return std::all_of(name.begin() + 3, name.end(), [](wchar_t c) { return std::iswdigit(c) != 0; });
}

void add_name(std::vector<PortFacts> &ports, std::wstring_view name) {
    if (!is_com_name(name)) return;
    std::wstring upper(name);
    for (wchar_t &c : upper) c = wchar_t(std::towupper(c));
    const std::string port = utf8(upper);
    const bool known =
        std::any_of(ports.begin(), ports.end(), [&](const PortFacts &facts) { return facts.name == port; });
    if (known) return;
    PortFacts facts;
    facts.name = port;
    ports.push_back(std::move(facts));
}

void add_registered(std::vector<PortFacts> &ports) {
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
        if (status == ERROR_SUCCESS && type == REG_SZ) add_name(ports, data);
    }
    RegCloseKey(key);
}

void add_dos_devices(std::vector<PortFacts> &ports) {
    std::vector<wchar_t> list(16384);
    DWORD length = 0;
    while ((length = QueryDosDeviceW(nullptr, list.data(), DWORD(list.size()))) == 0) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || list.size() >= (1u << 22)) return;
        list.resize(list.size() * 2);
    }
    // NUL-separated names, ending in an empty one.
    for (const wchar_t *name = list.data(); name < list.data() + length && *name; name += std::wcslen(name) + 1)
        add_name(ports, name);
}

std::wstring device_text(HDEVINFO devices, SP_DEVINFO_DATA &device, DWORD property) {
    wchar_t text[256] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr, reinterpret_cast<BYTE *>(text),
                                           sizeof text - sizeof text[0], nullptr))
        return {};
    return text;
}

// The COM name a device of the Ports class has, from its registry key.
std::string device_port_name(HDEVINFO devices, SP_DEVINFO_DATA &device) {
    const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t port_name[64] = {};
    DWORD size = sizeof port_name - sizeof port_name[0];
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(port_name), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    std::wstring upper(port_name);
    for (wchar_t &c : upper) c = wchar_t(std::towupper(c));
    return utf8(upper);
}

void add_details(std::vector<PortFacts> &ports) {
    const HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        const std::string name = device_port_name(devices, device);
        const auto port =
            std::find_if(ports.begin(), ports.end(), [&](const PortFacts &facts) { return facts.name == name; });
        if (name.empty() || port == ports.end()) continue;
        std::wstring description = device_text(devices, device, SPDRP_FRIENDLYNAME);
        if (description.empty()) description = device_text(devices, device, SPDRP_DEVICEDESC);
        port->description = utf8(description);
        port->manufacturer = utf8(device_text(devices, device, SPDRP_MFG));
        wchar_t instance[512] = {};
        if (SetupDiGetDeviceInstanceIdW(devices, &device, instance, ARRAYSIZE(instance), nullptr)) {
            read_instance_id(utf8(instance), *port);
            // The machine's own UARTs are ACPI devices.
            port->built_in = _wcsnicmp(instance, L"ACPI\\", 5) == 0;
        }
    }
    SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

std::vector<PortFacts> system_ports() {
    std::vector<PortFacts> ports;
    add_registered(ports);
    add_dos_devices(ports);
    add_details(ports);
    return ports;
}

}  // namespace tandor
