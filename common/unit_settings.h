// The settings of the unit on the open port: a profile applied, with every
// setting read back, and the settings read for a profile.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "profile.h"
#include "tandor.h"
#include "unit_result.h"

namespace tandorctl {

// The library calls that an apply and a read make, in the order of
// kSettings: tandorctl's act on a port handle of its own (unit_port.h),
// Sedrake's are the exports of the library it loaded. Every call is set.
struct UnitCalls {
    struct Setting {
        std::function<int(int)> set;
        std::function<int(int *)> get;
    };
    std::array<Setting, kSettings.size()> settings;
    std::function<int(int)> save_set;
    std::function<int(int *)> save_get;
    decltype(&::td_port_error_words) error_words;  // for a save the port refused
};

struct ApplyResult {
    std::vector<ApplyStep> steps;  // in order; the first failure is the last
    Verdict verdict = Verdict::ok;
    std::string problem;
    std::string done;  // on success: what now holds, e.g. "dist 5, lot 600, saved"
};

// Writes each setting of the profile and reads it back, then, when the
// profile says so, saves and reads the saved flag back; a flag that read 1
// before the save proves nothing after it, and done says so. Stops at the first failure,
// so nothing is saved after one.
ApplyResult apply_profile(const Profile &profile, const UnitCalls &calls);

struct Settings {
    std::array<long, kSettings.size()> values{};
    bool saved = false;
    Verdict verdict = Verdict::ok;
    std::string problem;
};

// Reads every setting and the saved flag.
Settings read_settings(const UnitCalls &calls);

}  // namespace tandorctl
