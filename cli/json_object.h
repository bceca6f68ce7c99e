// tandorctl's JSON output, built member by member:
//     {"command":"get dist","ok":true,"dist":8}
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandorctl {

class JsonObject {
public:
    JsonObject &text(std::string_view key, std::string_view value);
    JsonObject &number(std::string_view key, long long value);
    JsonObject &flag(std::string_view key, bool value);
    // A value that is JSON already: an array, an object, a formatted number.
    JsonObject &raw(std::string_view key, std::string_view json);

    std::string str() const { return members_ + "}"; }

private:
    std::string members_ = "{";
};

// The values, each JSON already, as an array.
std::string json_array(const std::vector<std::string> &values);

}  // namespace tandorctl
