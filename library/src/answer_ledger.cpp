/*
 * Keeps the requests still owed an answer in a fixed array, oldest first, and matches each
 * arriving answer to the oldest request of its kind, dropping every request ahead of it.
 * ledger_expect appends the running call's requests, ledger_end_call turns them into earlier ones,
 * ledger_give_up_old prunes earlier ones past the lateness limit, and ledger_attribute decides
 * own, late or stray. The suspect and late_seen flags are raised and cleared here.
 */
#include "answer_ledger.h"

namespace tandor {

namespace {

// Shifts the rest left by count and keeps their order; count must not exceed ledger.count. With
// count 3 of 5, entries 3 and 4 move to 0 and 1.
void drop_front(AnswerLedger &ledger, int count) {
    for (int i = count; i < ledger.count; ++i) ledger.requests[i - count] = ledger.requests[i];
    ledger.count -= count;
}

}  // namespace

void ledger_clear(AnswerLedger &ledger) { ledger = AnswerLedger{}; }

void ledger_expect(AnswerLedger &ledger, int kind, int64_t sent_us) {
    // At capacity the oldest request is given up, so a 17th request pushes out the first.
    if (ledger.count == kLedgerCapacity) drop_front(ledger, 1);
    ledger.requests[ledger.count++] = {kind, sent_us, true};
}

void ledger_give_up_old(AnswerLedger &ledger, int64_t now_us) {
    int kept = 0;
    for (int i = 0; i < ledger.count; ++i) {
        const OwedRequest &request = ledger.requests[i];
        // Running requests are never pruned here. With the limit at 3,000,000 us, one sent at
        // 1,000,000 is kept at now 4,000,000 and dropped at 4,000,001.
        if (request.running || now_us - request.sent_us <= kLatenessLimitUs) ledger.requests[kept++] = request;
    }
    ledger.count = kept;
}

Attribution ledger_attribute(AnswerLedger &ledger, int kind, int64_t at_us) {
    for (int i = 0; i < ledger.count; ++i) {
        const OwedRequest request = ledger.requests[i];
        // A request written after the answer was whole cannot own it.
        if (request.kind != kind || request.sent_us > at_us) continue;
        // The match and every older request go; a match at index 2 removes entries 0 to 2.
        drop_front(ledger, i + 1);
        const int64_t lateness_us = at_us - request.sent_us;
        // Only a request whose call has ended can raise late_seen, and only past 1,500,000 us.
        if (!request.running && lateness_us > int64_t{kReplyWaitMs} * 1000) ledger.late_seen = true;
        return {request.running ? Claim::own : Claim::late, lateness_us};
    }
    return {Claim::stray, 0};
}

bool ledger_awaits(const AnswerLedger &ledger, int kind) {
    for (int i = 0; i < ledger.count; ++i) {
        if (ledger.requests[i].running && ledger.requests[i].kind == kind) return true;
    }
    return false;
}

int64_t ledger_owed_until_us(const AnswerLedger &ledger, int kind) {
    for (int i = 0; i < ledger.count; ++i) {
        const OwedRequest &request = ledger.requests[i];
        if (!request.running && request.kind == kind) return request.sent_us + kLatenessLimitUs;
    }
    return 0;
}

void ledger_end_call(AnswerLedger &ledger, bool answered_alone) {
    // Every remaining request becomes an earlier one, owed but awaited by no call.
    for (int i = 0; i < ledger.count; ++i) ledger.requests[i].running = false;
    // suspect rises on any call whose answer did not stand alone, and falls only when an answer
    // that stood alone leaves nothing owed.
    if (!answered_alone) {
        ledger.suspect = true;
    } else if (ledger.count == 0) {
        ledger.suspect = false;
    }
}

}  // namespace tandor
