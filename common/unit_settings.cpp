#include "unit_settings.h"

#include <string_view>

#include "outcome.h"
#include "port_error_text.h"

namespace tandorctl {
namespace {

// A checked getter's result for the step that read what.
ExitCode read_code(int result, std::string_view what, std::string &problem) {
    const ExitCode code = getter_exit_code(result);
    if (code != ExitCode::ok) problem = std::string(what) + ": " + exchange_problem(code);
    return code;
}

// Runs one step; false when it failed (and is then the result's end).
bool record(ApplyResult &result, ApplyStep step) {
    const bool ok = step.code == ExitCode::ok;
    if (!ok) {
        result.code = step.code;
        result.problem = step.problem;
    }
    result.steps.push_back(std::move(step));
    return ok;
}

bool write_setting(ApplyResult &result, const UnitCalls &calls, std::size_t index, long value) {
    const std::string key(kSettings[index].key);
    ApplyStep set{"set " + key, value, std::nullopt, ExitCode::ok, {}};
    if (calls.settings[index].set(int(value)) != 0) {
        set.code = ExitCode::no_answer;
        set.problem = key + ": the controller did not acknowledge " + std::to_string(value);
    }
    if (!record(result, std::move(set))) return false;

    ApplyStep check{"check " + key, value, std::nullopt, ExitCode::ok, {}};
    int read = 0;
    check.code = read_code(calls.settings[index].get(&read), key, check.problem);
    if (check.code == ExitCode::ok) {
        check.read = read;
        if (read != value) {
            check.code = ExitCode::mismatch;
            check.problem = key + ": sent " + std::to_string(value) + ", read back " + std::to_string(read);
        }
    }
    if (!record(result, std::move(check))) return false;
    result.done += (result.done.empty() ? "" : ", ") + key + " " + std::to_string(value);
    return true;
}

// The saved flag as a step named name; false when it could not be read.
bool read_saved_flag(ApplyResult &result, const UnitCalls &calls, const char *name, std::optional<long> sent,
                     int &flag) {
    ApplyStep check{name, sent, std::nullopt, ExitCode::ok, {}};
    check.code = read_code(calls.save_get(&flag), "saved", check.problem);
    if (check.code == ExitCode::ok) check.read = flag;
    return record(result, std::move(check));
}

bool save_settings(ApplyResult &result, const UnitCalls &calls) {
    // The controller does not acknowledge a save: only the flag read after it
    // can tell that it took, and only when it did not read 1 before.
    int before = 0;
    if (!read_saved_flag(result, calls, "saved before", std::nullopt, before)) return false;
    ApplyStep save{"save", 1, std::nullopt, ExitCode::ok, {}};
    if (const int written = calls.save_set(1); written != 1) {
        save.code = ExitCode::port_failed;
        save.problem = "save: the port refused the write: " + tandor_tools::port_failure_words(written);
    }
    if (!record(result, std::move(save))) return false;
    if (before == 1) {
        result.done += ", save sent; not verifiable: the flag was already set";
        return true;
    }
    int after = 0;
    if (!read_saved_flag(result, calls, "check saved", 1, after)) return false;
    if (after != 1) {
        ApplyStep &check = result.steps.back();
        check.code = result.code = ExitCode::mismatch;
        check.problem = result.problem = "saved: sent a save, the saved flag reads " + std::to_string(after);
        return false;
    }
    result.done += ", saved";
    return true;
}

}  // namespace

ApplyResult apply_profile(const Profile &profile, const UnitCalls &calls) {
    ApplyResult result;
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (profile.values[i] && !write_setting(result, calls, i, *profile.values[i])) return result;
    }
    if (profile.save) save_settings(result, calls);
    return result;
}

Settings read_settings(const UnitCalls &calls) {
    Settings settings;
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        int value = 0;
        settings.code = read_code(calls.settings[i].get(&value), kSettings[i].key, settings.problem);
        if (settings.code != ExitCode::ok) return settings;
        settings.values[i] = value;
    }
    int flag = 0;
    settings.code = read_code(calls.save_get(&flag), "saved", settings.problem);
    settings.saved = flag == 1;
    return settings;
}

}  // namespace tandorctl
