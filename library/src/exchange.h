// The verdict of the last exchange with the controller: whether a valid
// answer came, none, or bytes that were not a valid answer.
#pragma once

#include <cstdint>

namespace tandor {

// TD_EXCHANGE_ANSWERED, _NO_ANSWER, _BAD_ANSWER or _NONE. An exchange that
// got no valid answer leaves the line unsettled: its answer may still come.
void set_exchange_verdict(int verdict);

// Called before a request whose answer will be read. Replies carry no
// address, so a late answer to an earlier request would pass for this one's:
// on an unsettled line, waits until no byte has come for the quiet time
// (counted from the end of the exchange that failed) and drops what came.
void settle_line();

// How long the line must stay quiet before a request after a failed
// exchange; sized by tandor-bench (bench/RESULTS.md).
constexpr uint32_t kSettleQuietMs = 500;
// The benchmark tries other quiet times.
void set_settle_quiet_ms(uint32_t quiet_ms);

// What a reader saw: a valid answer, nothing, or only bytes that were none.
int verdict_of(bool valid_answer, bool bytes_came);

// A port just opened: no exchange yet, nothing unsettled.
void reset_exchange();

}  // namespace tandor
