// The requests on a port whose answers have not been seen, oldest first,
// and the rules that attribute an arriving answer to one of them. Replies
// carry no request number; the controller answers in the order of the
// requests, so an answer belongs to the oldest request of its kind that
// still waits for one (docs/answers.md). Plain data and pure functions of
// the times given: no I/O, no clock.
#pragma once

#include <cstdint>

namespace tandor {

// The kind of an answer: a reply frame's command code, or a text answer
// (a status word, with the data before it).
constexpr int kTextAnswer = 0x100;

// How long a reader waits for the answer to the request it wrote.
constexpr uint32_t kReplyWaitMs = 1500;
// A request unanswered this long after it was written is given up: an
// answer later than this may pass for a later request's of its kind.
constexpr int64_t kLatenessLimitUs = 2 * int64_t{kReplyWaitMs} * 1000;
// More requests than this waiting at once: the oldest is given up.
constexpr int kLedgerCapacity = 16;

struct OwedRequest {
    int kind;
    int64_t sent_us;  // monotonic
    bool running;     // written by the call now waiting
};

struct AnswerLedger {
    OwedRequest requests[kLedgerCapacity];
    int count;
    // Since the last answer that stood alone, a request went unanswered or
    // answers came crowded: an answer then stands only with no other
    // answer right behind it.
    bool suspect;
    // An earlier request's answer came after the reply wait during the
    // running call (its settling included).
    bool late_seen;
};

// Whose an arriving answer is.
enum class Claim {
    own,    // the running call's
    late,   // an earlier request's, whose call gave up on it
    stray,  // no request waits for an answer of its kind
};

struct Attribution {
    Claim claim;
    int64_t lateness_us;  // since its request was written (own and late)
};

void ledger_clear(AnswerLedger &ledger);
// The running call wrote a request that answers with kind.
void ledger_expect(AnswerLedger &ledger, int kind, int64_t sent_us);
// Gives up the earlier requests written longer than the lateness limit ago.
void ledger_give_up_old(AnswerLedger &ledger, int64_t now_us);
// An answer of kind, whole at at_us: matched to the oldest request of its
// kind, which then waits no more; the requests before it are given up
// (their answers would have come first).
Attribution ledger_attribute(AnswerLedger &ledger, int kind, int64_t at_us);
// Whether the running call waits for an answer of kind.
bool ledger_awaits(const AnswerLedger &ledger, int kind);
// When the oldest earlier request of kind is given up; 0 when none waits.
int64_t ledger_owed_until_us(const AnswerLedger &ledger, int kind);
// The running call ends: its requests still unanswered are owed from now
// on. answered_alone: its answer came and stood alone.
void ledger_end_call(AnswerLedger &ledger, bool answered_alone);

}  // namespace tandor
