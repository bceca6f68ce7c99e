// Port names to device paths. Pure functions, so both rules are testable on
// any platform; the Win32 port applies the COM rule to the widened name.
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

}  // namespace tandor
