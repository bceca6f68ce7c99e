/*
 * Frames each request on a port as one exchange: settle_line drains and attributes earlier input
 * before the write, expect_answer enters the written request in the ledger, and end_exchange
 * stores the call's reason and closes the call in the ledger. Reasons become public verdicts and
 * words through one table indexed by the enum, and td_last_exchange reports the default port's
 * verdict.
 */
#include "exchange.h"

#include "receive_loop.h"
#include "tandor.h"
#include "trace.h"

namespace tandor {

namespace {

struct ReasonInfo {
    int verdict;
    const char *words;
};

// Indexed by the Reason's value, so the rows must stay in enum order; the last three reasons all
// give TD_EXCHANGE_BAD_ANSWER.
constexpr ReasonInfo kReasons[] = {
    {TD_EXCHANGE_NONE, "no exchange"},
    {TD_EXCHANGE_ANSWERED, "answered"},
    {TD_EXCHANGE_NO_ANSWER, "no answer within the reply wait"},
    {TD_EXCHANGE_BAD_ANSWER, "bytes came, but no valid answer"},
    {TD_EXCHANGE_BAD_ANSWER, "answers arrive after the reply wait: only earlier requests' answers came"},
    {TD_EXCHANGE_BAD_ANSWER, "the answer could not be told from a late answer"},
};

const ReasonInfo &info(Reason reason) { return kReasons[static_cast<int>(reason)]; }

}  // namespace

int verdict_of(Reason reason) { return info(reason).verdict; }
const char *reason_words(Reason reason) { return info(reason).words; }

void settle_line(Port &port, int kind) {
    const int64_t limit_us = monotonic_us() + int64_t{kReplyWaitMs} * 1000;
    ReceiveBuffer buffer;
    buffer.held = 0;
    port.ledger.late_seen = false;
    for (;;) {
        const int64_t now_us = monotonic_us();
        ledger_give_up_old(port.ledger, now_us);
        if (read_waiting(port, buffer) > 0) {
            attribute_held(port, buffer);
            // Bytes that keep coming are read again at once, but only until the limit; once it has
            // passed, end_us cannot exceed now_us and the loop returns.
            if (now_us < limit_us) continue;
        }
        // Settling goes on until an earlier request of kind was answered or
        // given up (0: none is owed).
        const int64_t until_us = ledger_owed_until_us(port.ledger, kind);
        // With nothing owed, until_us is 0, so end_us is 0 and the next line returns at once.
        const int64_t end_us = until_us < limit_us ? until_us : limit_us;
        if (end_us <= now_us) return;
        port.io.ops->wait_input(port.io.device, end_us);
        if (port.io.ops->lost(port.io.device)) return;
    }
}

void expect_answer(Port &port, int kind) { ledger_expect(port.ledger, kind, port.line.last_written_us); }

void end_exchange(Port &port, Reason reason) {
    // A call that got only late answers ends as late_answers rather than no_answer.
    if (reason == Reason::no_answer && port.ledger.late_seen) reason = Reason::late_answers;
    port.reason = reason;
    ledger_end_call(port.ledger, reason == Reason::answered);
    if (reason == Reason::late_answers || reason == Reason::unattributable)
        trace(port, "exchange: %s\r\n", reason_words(reason));
}

void no_exchange(Port &port) { port.reason = Reason::none; }

void discard_input(Port &port) { port.io.ops->discard_input(port.io.device); }

void reset_exchange(Port &port) {
    port.reason = Reason::none;
    ledger_clear(port.ledger);
    port.line = LineRecord{};
}

}  // namespace tandor

using namespace tandor;

extern "C" TANDOR_API int TANDOR_CALL td_last_exchange(void) { return verdict_of(default_port().reason); }
