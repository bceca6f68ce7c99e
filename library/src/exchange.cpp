#include "exchange.h"

#include "line_record.h"
#include "receive_loop.h"
#include "tandor.h"
#include "trace.h"

namespace tandor {

namespace {

// A line that never falls quiet (a flood) holds the next request back no
// longer than a reader waits for its reply.
constexpr uint32_t kSettleLimitMs = kReplyWaitMs;
// Answers owed, oldest first; more than this many failures in a row say
// that nothing answers at all.
constexpr int kOwedCapacity = 4;

int g_verdict = TD_EXCHANGE_NONE;
int g_expected = -1;  // the kind of answer the running exchange waits for
bool g_suspect = false;
struct Owed {
    int kind;
    bool doubtful;
};
Owed g_owed[kOwedCapacity];
int g_owed_count = 0;
uint32_t g_quiet_ms = kSettleQuietMs;

// The oldest count answers owed will not come any more.
void drop_owed(int count) {
    for (int i = count; i < g_owed_count; ++i) g_owed[i - count] = g_owed[i];
    g_owed_count -= count;
}

void owe(int kind, bool doubtful) {
    if (g_owed_count == kOwedCapacity) drop_owed(1);
    g_owed[g_owed_count++] = {kind, doubtful};
}

}  // namespace

void expect_answer(int kind) { g_expected = kind; }

void set_exchange_verdict(int verdict) {
    g_verdict = verdict;
    if (verdict == TD_EXCHANGE_ANSWERED) {
        g_suspect = false;
        g_owed_count = 0;
    } else if (verdict == TD_EXCHANGE_NO_ANSWER || verdict == TD_EXCHANGE_BAD_ANSWER) {
        g_suspect = true;
        if (g_expected >= 0) owe(g_expected, false);
    }
    g_expected = -1;
}

void set_unattributable_verdict(bool claimed_doubtful) {
    const int expected = g_expected;
    set_exchange_verdict(TD_EXCHANGE_BAD_ANSWER);
    forget_late_answers();
    if (!claimed_doubtful && expected >= 0) owe(expected, true);
}

LateClaim claim_late_answer(int kind) {
    const bool prompt = monotonic_us() - line_record().last_written_us < kPromptAnswerUs;
    for (int i = 0; i < g_owed_count; ++i) {
        if (g_owed[i].kind != kind || (g_owed[i].doubtful && prompt)) continue;
        const LateClaim claim = g_owed[i].doubtful ? LateClaim::doubtful : LateClaim::owed;
        // Answers come in the order of their requests: the ones owed before
        // this one will not come any more.
        drop_owed(i + 1);
        return claim;
    }
    return LateClaim::none;
}

void forget_late_answers() { g_owed_count = 0; }

uint32_t confirm_quiet_ms() { return g_suspect ? kConfirmQuietMs : 0; }

int verdict_of(bool valid_answer, bool bytes_came) {
    if (valid_answer) return TD_EXCHANGE_ANSWERED;
    return bytes_came ? TD_EXCHANGE_BAD_ANSWER : TD_EXCHANGE_NO_ANSWER;
}

void settle_line() {
    if (!g_suspect) return;
    // What came while nobody listened is dropped unread: the answers owed
    // are then likely among it.
    if (drain_until_quiet(g_quiet_ms, line_record().last_activity_us, kSettleLimitMs)) forget_late_answers();
}

void set_settle_quiet_ms(uint32_t quiet_ms) { g_quiet_ms = quiet_ms; }

void reset_exchange() {
    g_verdict = TD_EXCHANGE_NONE;
    g_expected = -1;
    g_suspect = false;
    g_owed_count = 0;
    reset_line_record();
}

}  // namespace tandor

extern "C" TANDOR_API int TANDOR_CALL td_last_exchange(void) { return tandor::g_verdict; }
