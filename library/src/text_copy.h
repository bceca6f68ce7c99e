// Words handed to a caller's buffer, as every export that gives words does.
#pragma once

#include <cstddef>
#include <cstring>

namespace tandor {

// Copies words into text, cut to capacity - 1 bytes and NUL-terminated.
// Returns the length of the whole words, so a caller can tell a cut; -1 for
// a negative capacity or NULL text with a positive capacity.
inline int copy_text(const char *words, char *text, int capacity) {
    if (capacity < 0 || (text == nullptr && capacity > 0)) return -1;
    const int length = static_cast<int>(std::strlen(words));
    if (capacity > 0) {
        const int kept = length < capacity ? length : capacity - 1;
        std::memcpy(text, words, static_cast<std::size_t>(kept));
        text[kept] = '\0';
    }
    return length;
}

}  // namespace tandor
