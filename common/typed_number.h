// A number as a person types it, into a setting box of Sedrake or on
// tandorctl's command line: one rule for both programs.
#pragma once

#include <string_view>

namespace tandor_tools {

struct TypedNumber {
    enum class Kind { number, empty, not_a_number, too_large };
    Kind kind = Kind::empty;
    long long value = 0;  // when kind is number
};

// Decimal with an optional sign, or hex after "0x" (or "0X"); nothing else,
// not even a blank, so what is read is exactly what was typed. too_large: a
// number beyond 64 bits, which no setting takes.
TypedNumber parse_typed_number(std::string_view text);

}  // namespace tandor_tools
