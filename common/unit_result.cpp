/*
 * Names apply steps and turns checked-getter results into verdicts and words. getter_verdict maps
 * TD_GET_OK and TD_GET_NO_ANSWER to their own verdicts and every other result to damaged;
 * exchange_problem gives the silence words only for no_answer.
 */
#include "unit_result.h"

#include "profile.h"
#include "tandor.h"

namespace tandorctl {

std::string step_name(const ApplyStep &step) {
    // Indexed for every kind, so flag and save steps must carry a valid setting index too; they
    // carry 0.
    const std::string key(kSettings[step.setting].key);
    switch (step.kind) {
        case StepKind::set: return "set " + key;
        case StepKind::check: return "check " + key;
        case StepKind::saved_before: return "saved before";
        case StepKind::save: return "save";
        case StepKind::check_saved: return "check saved";
    }
    return {};
}

Verdict getter_verdict(int result) {
    switch (result) {
        case TD_GET_OK: return Verdict::ok;
        case TD_GET_NO_ANSWER: return Verdict::no_answer;
        default: return Verdict::damaged;
    }
}

std::string exchange_problem(Verdict verdict) {
    return verdict == Verdict::no_answer ? "the controller did not answer"
                                         : "the controller's answer was damaged or not for this command";
}

}  // namespace tandorctl
