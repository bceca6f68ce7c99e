#include "typed_number.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace tandor_tools {

TypedNumber parse_typed_number(std::string_view text) {
    if (text.empty()) return {TypedNumber::Kind::empty, 0};
    const std::string copy(text);
    const bool hex = copy.size() > 2 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X');
    // strtoll would skip leading white space of any kind (\v, \f, \r too),
    // and a sign after "0x".
    for (const char c : copy) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) return {TypedNumber::Kind::not_a_number, 0};
    }
    if (hex && !std::isxdigit(static_cast<unsigned char>(copy[2]))) return {TypedNumber::Kind::not_a_number, 0};
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(copy.c_str(), &end, hex ? 16 : 10);
    if (*end != '\0' || end == copy.c_str() || (errno != 0 && errno != ERANGE))
        return {TypedNumber::Kind::not_a_number, 0};
    if (errno == ERANGE) return {TypedNumber::Kind::too_large, 0};
    return {TypedNumber::Kind::number, value};
}

}  // namespace tandor_tools
