#include "exchange.h"

#include "tandor.h"

namespace tandor {

namespace {

int g_verdict = TD_EXCHANGE_NONE;

}  // namespace

void set_exchange_verdict(int verdict) { g_verdict = verdict; }

int verdict_of(bool valid_answer, bool bytes_came) {
    if (valid_answer) return TD_EXCHANGE_ANSWERED;
    return bytes_came ? TD_EXCHANGE_BAD_ANSWER : TD_EXCHANGE_NO_ANSWER;
}

void reset_exchange() { g_verdict = TD_EXCHANGE_NONE; }

}  // namespace tandor

extern "C" TANDOR_API int TANDOR_CALL td_last_exchange(void) { return tandor::g_verdict; }
