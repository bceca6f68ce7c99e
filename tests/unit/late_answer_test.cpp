// After an exchange without a valid answer, the next request waits for the
// line to fall quiet and drops what came: an answer to an earlier request is
// never taken for the answer to a later one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exchange.h"
#include "memory_port.h"
#include "reply_bytes.h"
#include "stdout_capture.h"
#include "tandor.h"

namespace tandor::test {
namespace {

int reg_r_ex(int address) {
    int value = -1;
    const int result = rc_reg_r_ex(address, &value);
    return result == TD_GET_OK ? value : -100 - result;
}

struct LateCase {
    const char *what;
    std::function<int()> first;   // gets no answer
    Bytes late;                   // the first one's answer, arriving after it gave up
    std::function<int()> second;  // its own request and answer
    Bytes second_request;
    Bytes own_answer;  // empty: none
    int result;
    int verdict;
};

TEST(LateAnswer, NeverTakenForTheNextRequestsAnswer) {
    const LateCase cases[] = {
        {"register read, own answer follows",
         [] { return reg_r_ex(0x10); },
         reply(0x01, {0xAA}),
         [] { return reg_r_ex(0x20); },
         {0x55, 0x5A, 0x03, 0x01, 0x20, 0xD3},
         reply(0x01, {0x55}),
         0x55,
         TD_EXCHANGE_ANSWERED},
        {"register read, no own answer",
         [] { return reg_r_ex(0x10); },
         reply(0x01, {0xAA}),
         [] { return reg_r_ex(0x20); },
         {0x55, 0x5A, 0x03, 0x01, 0x20, 0xD3},
         {},
         -100 - TD_GET_NO_ANSWER,
         TD_EXCHANGE_NO_ANSWER},
        {"register write after a write",
         [] { return rc_reg_w(0x10, 0xAA); },
         reply(0x00, {0}),
         [] { return rc_reg_w(0x20, 0x55); },
         {0x55, 0x5A, 0x04, 0x00, 0x20, 0x55, 0x28},
         {},
         1,
         TD_EXCHANGE_NO_ANSWER},
        {"plain getter",
         rc_dist_get,
         reply(0x03, {9}),
         rc_dist_get,
         {0x55, 0x5A, 0x02, 0x03, 0xB4},
         reply(0x03, {5}),
         5,
         TD_EXCHANGE_ANSWERED},
        {"text command",
         [] { return td_light_on(1, 2, 3); },
         text("\r\nOK\r\n"),
         [] { return td_light_off(1, 2, 3); },
         text("AT+LTOFF=1,2,3\r\n"),
         {},
         TD_AT_ERROR,
         TD_EXCHANGE_NO_ANSWER},
        {"raw text command", [] { return td_at_send_get_nodinfo(); }, text("\r\nOK\r\n"),
         [] {
             td_dll_at_send_cmd("AT\r\n");
             return td_dll_at_get_resp_buf(nullptr, nullptr);
         },
         text("AT\r\n"), text("\r\nBUSY\r\n"), TD_AT_BUSY, TD_EXCHANGE_ANSWERED},
    };
    for (const LateCase &c : cases) {
        MemoryPort port;
        printed_by(c.first);
        port.written.clear();
        // The late answer comes while the line is being watched; the line is
        // quiet at the next look, and the request's own answer follows it.
        port.deliver(c.late, port.status_queries);
        if (!c.own_answer.empty()) port.deliver(c.own_answer, port.status_queries + 2);
        int result = -12345;
        const std::string trace = printed_by([&] { result = c.second(); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(td_last_exchange(), c.verdict) << c.what;
        EXPECT_EQ(port.written, c.second_request) << c.what;
        EXPECT_GE(port.input_waits, 2) << c.what;
        EXPECT_EQ(port.queued_bytes(), 0u) << c.what;
    }
}

// Only an exchange that got no valid answer leaves the line suspect: the
// next request waits for the line to settle, and its answer for quiet
// behind it, until an answer stands; commands that read nothing change
// nothing.
TEST(LateAnswer, TheLineSettlesOnceAfterAFailure) {
    struct Step {
        std::function<void()> call;
        Bytes answer;  // comes a status query after the call starts; empty: none
    };
    struct Case {
        const char *what;
        std::vector<Step> before;
        int waits;
    };
    const Step answered = {[] { rc_dist_get(); }, reply(0x03, {5})};
    const Step unanswered = {[] { rc_lot_get(); }, {}};
    const Step damaged = {[] { rc_lux_get(); }, {0x55, 0xA5, 0x04, 0x07, 0x00, 0x00, 0x00}};
    const Case cases[] = {
        {"after an answer", {answered}, 0},
        {"after no answer", {unanswered}, 2},
        {"after a damaged answer", {damaged}, 2},
        {"after no answer and a switch", {unanswered, {[] { rc_light_on(); }, {}}}, 2},
        {"after no answer and an answer", {unanswered, answered}, 0},
        {"after the port opened again", {unanswered, {[] { td_uart_open("lamp", 9600); }, {}}}, 0},
    };
    for (const Case &c : cases) {
        MemoryPort port;
        for (const Step &step : c.before) {
            if (!step.answer.empty()) port.deliver(step.answer, port.status_queries + 1);
            printed_by(step.call);
        }
        port.deliver(reply(0x09, {1}), port.status_queries + 1);
        const int waits_before = port.input_waits;
        EXPECT_EQ(printed_by([] { rc_cfg_save_get(); }), "rc_cfg_save_get, para1=1, val=1\r\n") << c.what;
        EXPECT_EQ(port.input_waits - waits_before, c.waits) << c.what;
    }
}

// The quiet time counts from the end of the failed exchange.
TEST(LateAnswer, WaitsNoLongerThanTheQuietTime) {
    MemoryPort port;
    printed_by([] { rc_dist_get(); });
    printed_by([] { rc_dist_get(); });
    ASSERT_EQ(port.waited_ms.size(), 1u);
    EXPECT_GT(port.waited_ms[0], 0u);
    EXPECT_LE(port.waited_ms[0], kSettleQuietMs);
}

}  // namespace
}  // namespace tandor::test
