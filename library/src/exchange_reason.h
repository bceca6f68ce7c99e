// Why the last exchange on a port ended as it did, and its words.
#pragma once

namespace tandor {

enum class Reason {
    none,            // the call waited for nothing, or no exchange yet
    answered,        // its answer came, and stood alone
    no_answer,       // nothing came within the reply wait
    damaged,         // bytes came, but no valid answer
    late_answers,    // only answers to earlier requests came, after the reply wait
    unattributable,  // an answer came that could not be told from a late one
};

// TD_EXCHANGE_ANSWERED, _NO_ANSWER, _BAD_ANSWER or _NONE.
int verdict_of(Reason reason);
// The reason in words, for a person: "no answer within the reply wait".
const char *reason_words(Reason reason);

}  // namespace tandor
