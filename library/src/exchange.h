// The verdict of the last exchange with the controller: whether a valid
// answer came, none, or bytes that were not a valid answer.
#pragma once

namespace tandor {

// TD_EXCHANGE_ANSWERED, _NO_ANSWER, _BAD_ANSWER or _NONE.
void set_exchange_verdict(int verdict);

// What a reader saw: a valid answer, nothing, or only bytes that were none.
int verdict_of(bool valid_answer, bool bytes_came);

// A port just opened: no exchange yet.
void reset_exchange();

}  // namespace tandor
