/*
 * Builds a JSON object as text, one "key":value member at a time; text and flag encode their value
 * and hand it to raw, which appends it, and str closes the object. json_array joins values that
 * are JSON already.
 */
#include "json_object.h"

#include "escape.h"

namespace tandorctl {

JsonObject &JsonObject::raw(std::string_view key, std::string_view json) {
    // members_ begins as "{", so a size above 1 means a member is already there: after
    // number("dist", 8) it holds {"dist":8 and the next member gets a comma.
    if (members_.size() > 1) members_ += ',';
    members_ += json_string(key);
    members_ += ':';
    members_ += json;
    return *this;
}

JsonObject &JsonObject::text(std::string_view key, std::string_view value) { return raw(key, json_string(value)); }

JsonObject &JsonObject::number(std::string_view key, long long value) { return raw(key, std::to_string(value)); }

JsonObject &JsonObject::flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }

std::string json_array(const std::vector<std::string> &values) {
    std::string out = "[";
    // Likewise a comma goes before every value but the first, since out is "[" until one is added.
    for (const std::string &value : values) out += (out.size() > 1 ? "," : "") + value;
    return out + "]";
}

}  // namespace tandorctl
