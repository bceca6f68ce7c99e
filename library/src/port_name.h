// Port names to device paths, and network port names to a host and port.
// Pure functions, so every rule is testable on any platform; the Win32 port
// applies the COM rule to the widened name.
#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace tandor {

// Port names travel in a 128-character buffer, terminator included.
constexpr size_t kPortNameCapacity = 128;
// Longest device path: the "\\.\COM" prefix, a full name and the terminator.
constexpr size_t kDevicePathCapacity = 8 + kPortNameCapacity;
// The platform's error codes for a name that does not fit, and for none.
#if defined(_WIN32)
constexpr uint32_t kNameTooLongError = 206;  // ERROR_FILENAME_EXCED_RANGE
constexpr uint32_t kNoNameError = 2;         // ERROR_FILE_NOT_FOUND
#else
constexpr uint32_t kNameTooLongError = ENAMETOOLONG;
constexpr uint32_t kNoNameError = ENOENT;
#endif

namespace detail {

template <typename Char>
size_t append(Char *out, size_t at, size_t capacity, const Char *text) {
    while (*text && at + 1 < capacity) out[at++] = *text++;
    out[at] = 0;
    return at;
}

// The leading decimal number of a text, as strtol reads it; 0 without digits.
template <typename Char>
long long leading_number(const Char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value < LLONG_MAX / 10) value = value * 10 + (*text - '0');  // saturates
    }
    return negative ? -value : value;
}

}  // namespace detail

// Windows: the port text is what follows the first capital 'M' (COM3 -> 3),
// or the whole name without one. Ports 10 and up need the "\\.\COM" form;
// the number only picks the prefix, the text goes into the path unchanged.
template <typename Char>
void windows_device_path(const Char *name, Char *path, size_t capacity) {
    const Char *port_text = name;
    for (const Char *c = name; *c; ++c) {
        if (*c == 'M') {
            port_text = c + 1;
            break;
        }
    }
    static constexpr Char kShortPrefix[] = {'C', 'O', 'M', 0};
    static constexpr Char kLongPrefix[] = {'\\', '\\', '.', '\\', 'C', 'O', 'M', 0};
    const Char *prefix = detail::leading_number(port_text) >= 10 ? kLongPrefix : kShortPrefix;
    detail::append(path, detail::append(path, 0, capacity, prefix), capacity, port_text);
}

// POSIX: an absolute path is taken as it is, any other name lives in /dev
// (the enumerator lists names such as ttyUSB0).
inline void posix_device_path(const char *name, char *path, size_t capacity) {
    size_t at = name[0] == '/' ? 0 : detail::append(path, 0, capacity, "/dev/");
    detail::append(path, at, capacity, name);
}

// A port name that begins with one of these schemes (any case) names a
// serial line behind a device server; every other name is a local port.
enum class PortScheme : uint8_t { local, raw_tcp, rfc2217 };

struct NetworkAddress {
    PortScheme scheme;
    char host[kPortNameCapacity];  // without the brackets of an IPv6 address
    char port[6];                  // decimal, 1 to 65535
};

namespace detail {

// Length of scheme "://" at the start of name, 0 when it is not there.
inline size_t scheme_length(const char *name, const char *scheme) {
    size_t at = 0;
    for (; scheme[at]; ++at) {
        const char c = name[at] >= 'A' && name[at] <= 'Z' ? char(name[at] - 'A' + 'a') : name[at];
        if (c != scheme[at]) return 0;
    }
    return name[at] == ':' && name[at + 1] == '/' && name[at + 2] == '/' ? at + 3 : 0;
}

struct SchemeName {
    const char *name;
    PortScheme scheme;
};
constexpr SchemeName kSchemes[] = {
    {"socket", PortScheme::raw_tcp},
    {"tcp", PortScheme::raw_tcp},
    {"rfc2217", PortScheme::rfc2217},
};

}  // namespace detail

inline PortScheme port_scheme(const char *name) {
    for (const detail::SchemeName &entry : detail::kSchemes) {
        if (detail::scheme_length(name, entry.name)) return entry.scheme;
    }
    return PortScheme::local;
}

// HOST:PORT behind the scheme: a name or an IPv4 address, or an IPv6 address
// in brackets; the port a decimal number from 1 to 65535. False for a local
// name or one that does not have this form (nothing may follow the port).
inline bool parse_network_address(const char *name, NetworkAddress *address) {
    *address = NetworkAddress{PortScheme::local, {}, {}};
    size_t at = 0;
    for (const detail::SchemeName &entry : detail::kSchemes) {
        if ((at = detail::scheme_length(name, entry.name)) != 0) break;
    }
    if (at == 0) return false;
    const char *host = name + at;
    const char *host_end = nullptr;
    const char *colon = nullptr;
    if (*host == '[') {
        ++host;
        for (host_end = host; *host_end && *host_end != ']'; ++host_end) {
        }
        if (*host_end != ']') return false;
        colon = host_end + 1;
    } else {
        for (host_end = host; *host_end && *host_end != ':' && *host_end != '/' && *host_end != '['; ++host_end) {
        }
        colon = host_end;
    }
    if (host_end == host || *colon != ':') return false;
    const char *digits = colon + 1;
    size_t count = 0;
    unsigned long number = 0;
    for (; digits[count] >= '0' && digits[count] <= '9'; ++count) {
        if (count == 5) return false;
        number = number * 10 + unsigned(digits[count] - '0');
    }
    if (count == 0 || digits[count] != 0 || number == 0 || number > 65535) return false;
    address->scheme = port_scheme(name);
    for (const char *c = host; c < host_end; ++c) address->host[c - host] = *c;
    for (size_t i = 0; i < count; ++i) address->port[i] = digits[i];
    return true;
}

}  // namespace tandor
