// What became of the exchanges with a unit, as records: each step of an
// apply with its setting, its verdict and its words. tandorctl turns the
// verdicts into exit codes, Sedrake into messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tandorctl {

// What became of one exchange, or of a run of them (the first failure).
enum class Verdict {
    ok,
    no_answer,    // the controller stayed silent
    damaged,      // an answer came, but damaged or not for the request
    mismatch,     // a setting read back differs from the value written
    port_failed,  // the port refused the write, or went away
};

// The steps of an apply, in the order they run.
enum class StepKind { set, check, saved_before, save, check_saved };

// One exchange of an apply.
struct ApplyStep {
    StepKind kind = StepKind::set;
    std::size_t setting = 0;  // for set and check: the index in kSettings
    std::optional<long> sent;
    std::optional<long> read;
    Verdict verdict = Verdict::ok;
    std::string problem;  // the words, when verdict is not ok
};

// "set dist", "check dist", "saved before", "save", "check saved".
std::string step_name(const ApplyStep &step);

// What a checked getter's result means: ok, no_answer or damaged.
Verdict getter_verdict(int result);

// The words for an exchange that failed: "the controller did not answer",
// "the controller's answer was damaged or not for this command".
std::string exchange_problem(Verdict verdict);

}  // namespace tandorctl
