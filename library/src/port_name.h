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
// The platform's error codes for a name that does not fit, and for none
// (no pointer, or an empty name: a code that no open of a device gives, so
// the tools can say that no name was given). A network name that cannot be
// used gets a code of its own for each fault, so the tools can say what is
// wrong with it.
#if defined(_WIN32)
constexpr uint32_t kNameTooLongError = 206;     // ERROR_FILENAME_EXCED_RANGE
constexpr uint32_t kNoNameError = 487;          // ERROR_INVALID_ADDRESS
constexpr uint32_t kUnknownKindError = 10044;   // WSAESOCKTNOSUPPORT
constexpr uint32_t kNoPortNumberError = 10039;  // WSAEDESTADDRREQ
constexpr uint32_t kBadPortNumberError = 13;    // ERROR_INVALID_DATA
constexpr uint32_t kNoHostError = 10049;        // WSAEADDRNOTAVAIL
constexpr uint32_t kBadOptionError = 10042;     // WSAENOPROTOOPT
#else
constexpr uint32_t kNameTooLongError = ENAMETOOLONG;
constexpr uint32_t kNoNameError = EFAULT;
constexpr uint32_t kUnknownKindError = ESOCKTNOSUPPORT;
constexpr uint32_t kNoPortNumberError = EDESTADDRREQ;
constexpr uint32_t kBadPortNumberError = EDOM;
constexpr uint32_t kNoHostError = EADDRNOTAVAIL;
constexpr uint32_t kBadOptionError = ENOPROTOOPT;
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

// POSIX: a name holding a slash is a path, taken as it is (relative ones
// from the working folder: ./lampA, ../w/lampA, links/lampA); a bare name
// lives in /dev (the enumerator lists names such as ttyUSB0).
inline void posix_device_path(const char *name, char *path, size_t capacity) {
    bool has_slash = false;
    for (const char *c = name; *c; ++c) has_slash = has_slash || *c == '/';
    size_t at = has_slash ? 0 : detail::append(path, 0, capacity, "/dev/");
    detail::append(path, at, capacity, name);
}

// A port name that begins with one of the known schemes (any case) names a
// serial line behind a device server. One that begins with another scheme
// (two or more letters, digits, '+', '-', '.' before "://", so a drive letter
// is none) is an unknown kind of port, refused rather than opened as a file.
// Every other name is a local port. The TLS forms (tls://, rfc2217+tls://)
// carry the same bytes inside TLS: their scheme is that of the plain form,
// and the address says tls.
enum class PortScheme : uint8_t { local, raw_tcp, rfc2217, unknown };

struct NetworkAddress {
    PortScheme scheme;
    bool tls;
    char host[kPortNameCapacity];  // without the brackets of an IPv6 address
    char port[6];                  // decimal, 1 to 65535
    // TLS options after the port (?ca=FILE&cert=FILE&key=FILE), empty when
    // not given: the CA file that verifies the server (else the system's
    // trust store), the client certificate and its key (else the
    // certificate's file holds the key too).
    char ca[kPortNameCapacity];
    char cert[kPortNameCapacity];
    char key[kPortNameCapacity];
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
    bool tls;
};
constexpr SchemeName kSchemes[] = {
    {"socket", PortScheme::raw_tcp, false},     {"tcp", PortScheme::raw_tcp, false},
    {"rfc2217", PortScheme::rfc2217, false},    {"tls", PortScheme::raw_tcp, true},
    {"rfc2217+tls", PortScheme::rfc2217, true},
};

inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline bool any_scheme(const char *name) {
    if (!is_letter(name[0])) return false;
    size_t at = 1;
    while (is_letter(name[at]) || (name[at] >= '0' && name[at] <= '9') || name[at] == '+' || name[at] == '-' ||
           name[at] == '.') {
        ++at;
    }
    return at >= 2 && name[at] == ':' && name[at + 1] == '/' && name[at + 2] == '/';
}

}  // namespace detail

inline PortScheme port_scheme(const char *name) {
    for (const detail::SchemeName &entry : detail::kSchemes) {
        if (detail::scheme_length(name, entry.name)) return entry.scheme;
    }
    return detail::any_scheme(name) ? PortScheme::unknown : PortScheme::local;
}

// What is wrong with a network name; each fault has its own error code.
enum class AddressFault : uint8_t {
    none,
    not_network,
    unknown_kind,
    no_host,
    no_port_number,
    bad_port_number,
    bad_option,
};

constexpr uint32_t address_fault_error(AddressFault fault) {
    switch (fault) {
        case AddressFault::none: return 0;
        case AddressFault::not_network: return kNoNameError;
        case AddressFault::unknown_kind: return kUnknownKindError;
        case AddressFault::no_host: return kNoHostError;
        case AddressFault::no_port_number: return kNoPortNumberError;
        case AddressFault::bad_port_number: return kBadPortNumberError;
        case AddressFault::bad_option: return kBadOptionError;
    }
    return kNoNameError;
}

namespace detail {

// One NAME=VALUE of a TLS name's options into its field; false for an
// unknown name, an empty value or one given twice.
inline bool take_option(const char *text, const char *end, NetworkAddress *address) {
    struct Field {
        const char *name;
        char *value;
    } const fields[] = {{"ca=", address->ca}, {"cert=", address->cert}, {"key=", address->key}};
    for (const Field &field : fields) {
        size_t at = 0;
        while (field.name[at] && text + at < end && text[at] == field.name[at]) ++at;
        if (field.name[at] != 0) continue;
        if (text + at == end || field.value[0] != 0) return false;
        for (size_t i = 0; text + at + i < end; ++i) field.value[i] = text[at + i];
        return true;
    }
    return false;
}

// ?NAME=VALUE&NAME=VALUE after a TLS name's port; the values are taken as
// they are (a path holding '&' cannot be given).
inline AddressFault parse_options(const char *text, NetworkAddress *address) {
    if (*text == 0) return AddressFault::none;
    if (*text++ != '?') return AddressFault::bad_port_number;
    for (;;) {
        const char *end = text;
        while (*end && *end != '&') ++end;
        if (!take_option(text, end, address)) return AddressFault::bad_option;
        if (*end == 0) return AddressFault::none;
        text = end + 1;
    }
}

}  // namespace detail

// HOST:PORT behind the scheme: a name or an IPv4 address, or an IPv6 address
// in brackets; the port a decimal number from 1 to 65535, and nothing after
// it. The address only when the fault is none.
inline AddressFault parse_network_address(const char *name, NetworkAddress *address) {
    *address = NetworkAddress{PortScheme::local, false, {}, {}, {}, {}, {}};
    const PortScheme scheme = port_scheme(name);
    if (scheme == PortScheme::local) return AddressFault::not_network;
    if (scheme == PortScheme::unknown) return AddressFault::unknown_kind;
    size_t at = 0;
    bool tls = false;
    for (const detail::SchemeName &entry : detail::kSchemes) {
        if ((at = detail::scheme_length(name, entry.name)) != 0) {
            tls = entry.tls;
            break;
        }
    }
    const char *host = name + at;
    const char *host_end = nullptr;
    const char *colon = nullptr;
    if (*host == '[') {
        ++host;
        for (host_end = host; *host_end && *host_end != ']'; ++host_end) {
        }
        if (*host_end != ']') return AddressFault::no_host;
        colon = host_end + 1;
    } else {
        for (host_end = host; *host_end && *host_end != ':' && *host_end != '/' && *host_end != '['; ++host_end) {
        }
        colon = host_end;
    }
    if (host_end == host) return AddressFault::no_host;
    if (*colon != ':') return AddressFault::no_port_number;
    const char *digits = colon + 1;
    size_t count = 0;
    unsigned long number = 0;
    for (; digits[count] >= '0' && digits[count] <= '9'; ++count) {
        if (count == 5) return AddressFault::bad_port_number;
        number = number * 10 + unsigned(digits[count] - '0');
    }
    if (count == 0 && digits[0] == 0) return AddressFault::no_port_number;
    if (count == 0 || number == 0 || number > 65535) return AddressFault::bad_port_number;
    if (digits[count] != 0 && !tls) return AddressFault::bad_port_number;
    const AddressFault options = detail::parse_options(digits + count, address);
    if (options != AddressFault::none) {
        *address = NetworkAddress{PortScheme::local, false, {}, {}, {}, {}, {}};
        return options;
    }
    address->scheme = scheme;
    address->tls = tls;
    for (const char *c = host; c < host_end; ++c) address->host[c - host] = *c;
    for (size_t i = 0; i < count; ++i) address->port[i] = digits[i];
    return AddressFault::none;
}

}  // namespace tandor
