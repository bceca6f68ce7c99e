/*
 * Applies a profile through the UnitCalls table and reads the settings back. Each exchange becomes
 * an ApplyStep handed to record, which appends it and copies a failing verdict and its words into
 * the result. Every helper returns false as soon as record does, and apply_profile returns there,
 * so a failure is the last step. write_setting sets a value and then reads it back. save_settings
 * reads the saved flag, saves, and reads the flag again. read_settings stops at the first getter
 * that fails.
 */
#include "unit_settings.h"

#include <string_view>

#include "port_error_text.h"

namespace tandorctl {
namespace {

// A checked getter's result for the step that read what.
Verdict read_verdict(int result, std::string_view what, std::string &problem) {
    const Verdict verdict = getter_verdict(result);
    // Words are written only on failure and are prefixed with what, e.g. "dist: the controller did
    // not answer".
    if (verdict != Verdict::ok) problem = std::string(what) + ": " + exchange_problem(verdict);
    return verdict;
}

// Runs one step; false when it failed (and is then the result's end).
bool record(ApplyResult &result, ApplyStep step) {
    const bool ok = step.verdict == Verdict::ok;
    // The result takes the step's verdict and words; callers stop on false, so these stay the
    // first failure.
    if (!ok) {
        result.verdict = step.verdict;
        result.problem = step.problem;
    }
    result.steps.push_back(std::move(step));
    return ok;
}

bool write_setting(ApplyResult &result, const UnitCalls &calls, std::size_t index, long value) {
    const std::string key(kSettings[index].key);
    ApplyStep set{StepKind::set, index, value, std::nullopt, Verdict::ok, {}};
    // Any nonzero result from a setter counts as no acknowledgement and is recorded as no_answer.
    if (calls.settings[index].set(int(value)) != 0) {
        set.verdict = Verdict::no_answer;
        set.problem = key + ": the controller did not acknowledge " + std::to_string(value);
    }
    if (!record(result, std::move(set))) return false;

    ApplyStep check{StepKind::check, index, value, std::nullopt, Verdict::ok, {}};
    int read = 0;
    check.verdict = read_verdict(calls.settings[index].get(&read), key, check.problem);
    if (check.verdict == Verdict::ok) {
        check.read = read;
        // A read that succeeds but differs from the value becomes mismatch, e.g. "dist: sent 5,
        // read back 4".
        if (read != value) {
            check.verdict = Verdict::mismatch;
            check.problem = key + ": sent " + std::to_string(value) + ", read back " + std::to_string(read);
        }
    }
    if (!record(result, std::move(check))) return false;
    // Grows only after the check passes, e.g. "dist 5", then "dist 5, lot 600".
    result.done += (result.done.empty() ? "" : ", ") + key + " " + std::to_string(value);
    return true;
}

// The saved flag as a step of kind; false when it could not be read.
bool read_saved_flag(ApplyResult &result, const UnitCalls &calls, StepKind kind, std::optional<long> sent, int &flag) {
    // setting is left 0 for a flag step; only sent and read matter here.
    ApplyStep check{kind, 0, sent, std::nullopt, Verdict::ok, {}};
    check.verdict = read_verdict(calls.save_get(&flag), "saved", check.problem);
    if (check.verdict == Verdict::ok) check.read = flag;
    return record(result, std::move(check));
}

bool save_settings(ApplyResult &result, const UnitCalls &calls) {
    // The controller does not acknowledge a save: only the flag read after it
    // can tell that it took, and only when it did not read 1 before.
    int before = 0;
    if (!read_saved_flag(result, calls, StepKind::saved_before, std::nullopt, before)) return false;
    ApplyStep save{StepKind::save, 0, 1, std::nullopt, Verdict::ok, {}};
    // The write must return exactly 1; any other return is passed with error_words to build the
    // refusal's words.
    if (const int written = calls.save_set(1); written != 1) {
        save.verdict = Verdict::port_failed;
        save.problem =
            "save: the port refused the write: " + tandor_tools::port_failure_words(calls.error_words, written);
    }
    if (!record(result, std::move(save))) return false;
    // With the flag already 1, a later read of 1 proves nothing, so no check_saved step is made
    // and done says so.
    if (before == 1) {
        result.done += ", save sent; not verifiable: the flag was already set";
        return true;
    }
    int after = 0;
    if (!read_saved_flag(result, calls, StepKind::check_saved, 1, after)) return false;
    if (after != 1) {
        // record saw an ok read and appended it, so the mismatch is written into both the last
        // step and the result.
        ApplyStep &check = result.steps.back();
        check.verdict = result.verdict = Verdict::mismatch;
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
        // Settings the profile leaves out are skipped; the rest are written in kSettings order.
        if (profile.values[i] && !write_setting(result, calls, i, *profile.values[i])) return result;
    }
    // The return value is not needed: the result already holds any failure.
    if (profile.save) save_settings(result, calls);
    return result;
}

Settings read_settings(const UnitCalls &calls) {
    Settings settings;
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        int value = 0;
        settings.verdict = read_verdict(calls.settings[i].get(&value), kSettings[i].key, settings.problem);
        if (settings.verdict != Verdict::ok) return settings;
        settings.values[i] = value;
    }
    int flag = 0;
    settings.verdict = read_verdict(calls.save_get(&flag), "saved", settings.problem);
    // On a failed flag read, flag stays 0, so saved is false and verdict holds the failure.
    settings.saved = flag == 1;
    return settings;
}

}  // namespace tandorctl
