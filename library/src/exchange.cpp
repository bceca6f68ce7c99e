#include "exchange.h"

#include "port.h"
#include "receive_loop.h"
#include "tandor.h"
#include "trace.h"

namespace tandor {

namespace {

// A line that never falls quiet (a flood) holds the next request back no
// longer than a reader waits for its reply.
constexpr int64_t kSettleLimitUs = 1500 * 1000LL;

int g_verdict = TD_EXCHANGE_NONE;
// The last exchange that waited got no valid answer, and since when.
bool g_unsettled = false;
int64_t g_unsettled_since_us = 0;
uint32_t g_quiet_ms = kSettleQuietMs;

}  // namespace

void set_exchange_verdict(int verdict) {
    g_verdict = verdict;
    if (verdict == TD_EXCHANGE_NO_ANSWER || verdict == TD_EXCHANGE_BAD_ANSWER) {
        g_unsettled = true;
        g_unsettled_since_us = monotonic_us();
    }
}

int verdict_of(bool valid_answer, bool bytes_came) {
    if (valid_answer) return TD_EXCHANGE_ANSWERED;
    return bytes_came ? TD_EXCHANGE_BAD_ANSWER : TD_EXCHANGE_NO_ANSWER;
}

void settle_line() {
    if (!g_unsettled) return;
    g_unsettled = false;
    PortState &port = port_state();
    const int64_t quiet_us = int64_t{g_quiet_ms} * 1000;
    const int64_t give_up_us = monotonic_us() + kSettleLimitUs;
    int64_t quiet_until_us = g_unsettled_since_us + quiet_us;
    for (;;) {
        const int64_t now_us = monotonic_us();
        const int64_t end_us = quiet_until_us < give_up_us ? quiet_until_us : give_up_us;
        const uint32_t wait_ms = end_us > now_us ? static_cast<uint32_t>((end_us - now_us + 999) / 1000) : 0;
        const uint32_t queued = port.ops->wait_input(port.device, wait_ms);
        if (queued == 0) return;
        drain_input(queued);
        if (monotonic_us() >= give_up_us) {
            port.ops->discard_input(port.device);
            return;
        }
        quiet_until_us = monotonic_us() + quiet_us;
    }
}

void set_settle_quiet_ms(uint32_t quiet_ms) { g_quiet_ms = quiet_ms; }

void reset_exchange() {
    g_verdict = TD_EXCHANGE_NONE;
    g_unsettled = false;
}

}  // namespace tandor

extern "C" TANDOR_API int TANDOR_CALL td_last_exchange(void) { return tandor::g_verdict; }
