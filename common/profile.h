// Settings profiles: the controller's settings as a small text file that
// `dump` writes and `apply` and `watch --apply` read.
//
//     # comments run from '#' to the end of the line; blank lines are free
//     format = tandor-profile 1
//     dist = 5        # detection distance, 0 to 255
//     lot = 600       # light-on time, 0 to 65535
//     lux = 1500      # lux threshold, 0 to 65535
//     save = yes      # yes: store the settings in the controller; no: leave them unsaved
//
// The format line comes first and is required. Every other key is optional,
// but a profile sets at least one of dist, lot and lux, and names each key
// once. Values are decimal. Anything else is an error naming its line, so a
// profile is either taken whole or not at all.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tandor.h"

namespace tandorctl {

// The format line's value; a later format gets a new number.
constexpr std::string_view kProfileFormat = "tandor-profile 1";

struct SettingRange {
    std::string_view key;
    long min;
    long max;
};

// The settings a profile carries, in the order apply writes them.
constexpr std::array<SettingRange, 3> kSettings{{
    {"dist", TD_DIST_MIN, TD_DIST_MAX},
    {"lot", TD_LOT_MIN, TD_LOT_MAX},
    {"lux", TD_LUX_MIN, TD_LUX_MAX},
}};

struct Profile {
    std::array<std::optional<long>, kSettings.size()> values;  // by kSettings index
    bool save = false;
};

struct ProfileParse {
    Profile profile;
    int error_line = 0;  // 0: none, or the error is about the whole file
    std::string error;   // empty when the profile is usable
};

ProfileParse parse_profile(std::string_view text);

// What may stand under a profile's name: a plain file only (a window or a
// watch must never wait on a pipe or read a device), or a pipe as well, as
// Unix tools read one (apply /dev/stdin, apply <(...)).
enum class ProfileSource { plain_file, pipe_too };

// Reads the file at path (up to a bound far beyond any profile) and parses
// it; nullopt with problem set when that fails, e.g. "cannot read profile
// FILE: <why>" or "FILE:3: dist 300 is out of range (0 to 255)". What is not
// allowed under the name is refused by its kind before anything is opened.
std::optional<Profile> read_profile_file(const std::string &path, std::string &problem,
                                         ProfileSource source = ProfileSource::plain_file);

// A complete profile with every setting, as `dump` writes it.
// origin goes into a comment line, e.g. the port the settings came from.
std::string format_profile(const std::array<long, kSettings.size()> &values, bool saved, std::string_view origin);

}  // namespace tandorctl
