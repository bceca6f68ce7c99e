// The verdict of the last exchange with the controller, and what a failed
// exchange leaves behind: replies carry no address, so the answer to a
// request that got none in time may still arrive, and must never pass for
// the answer to a later one.
#pragma once

#include <cstdint>

namespace tandor {

// What answers a request: a reply frame of that command code, or a text
// answer with a status word.
constexpr int kTextAnswer = 0x100;

// A reader starts waiting for an answer of that kind.
void expect_answer(int kind);

// TD_EXCHANGE_ANSWERED, _NO_ANSWER, _BAD_ANSWER or _NONE. An exchange that
// got no valid answer leaves its answer owed and the line suspect: until an
// exchange is answered cleanly again, an answer stands only when the line
// stays quiet behind it (confirm_quiet_ms).
void set_exchange_verdict(int verdict);

// Whether an answer that arrived is owed to an earlier request, which then
// owes nothing more (nor do the ones before it).
enum class LateClaim {
    none,      // not owed: it may be the running exchange's own
    owed,      // owed to a request that got no answer
    doubtful,  // owed to a request whose own answer may have been taken for
               // a late one; claimed only when it came too slowly to be a
               // prompt answer to the request just written
};
LateClaim claim_late_answer(int kind);
// Nothing is owed any more (the owed answers came, or cannot be told apart).
void forget_late_answers();
// The running exchange got an answer that could not be told from a late
// one: the verdict is TD_EXCHANGE_BAD_ANSWER, and its own answer may still
// come, unless it had already claimed a doubtful one (then nothing is owed,
// so that a slow controller is heard again at the next request).
void set_unattributable_verdict(bool claimed_doubtful);

// How long an answer must be followed by quiet before it stands; 0 on a
// line without failures since its last clean answer.
uint32_t confirm_quiet_ms();

// Called before a request whose answer will be read. On a suspect line,
// waits until no byte has come for the quiet time (counted from the last
// byte that crossed the line) and drops what came.
void settle_line();

// How long the line must stay quiet before a request after a failed
// exchange; sized by tandor-bench (bench/RESULTS.md).
constexpr uint32_t kSettleQuietMs = 500;
// The benchmark tries other quiet times.
void set_settle_quiet_ms(uint32_t quiet_ms);
// How long an answer on a suspect line must be followed by quiet: answers
// queued by a stalled link arrive together, within a few milliseconds.
constexpr uint32_t kConfirmQuietMs = 100;
// An answer this soon after its request is taken for a prompt one.
constexpr int64_t kPromptAnswerUs = 200 * 1000;

// What a reader saw: a valid answer, nothing, or only bytes that were none.
int verdict_of(bool valid_answer, bool bytes_came);

// A port just opened: no exchange yet, nothing owed.
void reset_exchange();

}  // namespace tandor
