// The verdict of the last exchange, for every kind of export: acknowledged
// sets, plain and checked getters, unacknowledged commands, text commands.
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

// One call to run against a fresh MemoryPort, with the value it must return and the verdict
// td_last_exchange must report afterwards.
struct VerdictCase {
    const char *what;
    // Invoked once inside printed_by, so whatever it prints is captured instead of reaching the
    // test output.
    std::function<int()> call;
    Bytes answer;  // delivered with the first status query; empty: none
    // The call's own return value: a status for checked getters and text commands, the decoded
    // value for plain getters, 0 or 1 for sets.
    int result;
    int verdict;
};

// Adapts the checked distance getter to the int() shape of VerdictCase; the value read is dropped
// and only the status code is compared.
int dist_ex() {
    int value = 0;
    return rc_dist_get_ex(&value);
}

void run_cases(const std::vector<VerdictCase> &cases) {
    for (const VerdictCase &c : cases) {
        MemoryPort port;
        // An empty answer schedules nothing, so the port stays silent for the no-answer cases.
        if (!c.answer.empty()) port.deliver(c.answer);
        default_port().reason = Reason::late_answers;  // what the verdict held before the call
        // -12345 matches no expected result, so a call that never assigns it shows up as a
        // failure.
        int result = -12345;
        printed_by([&] { result = c.call(); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(td_last_exchange(), c.verdict) << c.what;
    }
}

// A damaged checksum or a foreign command still returns 0 and is told apart from a right
// acknowledgement only by the verdict; two bytes or nothing return 1.
TEST(ExchangeVerdict, AcknowledgedSets) {
    run_cases({
        {"dist_set acknowledged", [] { return rc_dist_set(5); }, reply(0x02, {0}), 0, TD_EXCHANGE_ANSWERED},
        {"reg_w acknowledged", [] { return rc_reg_w(1, 2); }, reply(0x00, {0}), 0, TD_EXCHANGE_ANSWERED},
        {"lux_set acknowledged", [] { return rc_lux_set(3000); }, reply(0x06, {0}), 0, TD_EXCHANGE_ANSWERED},
        {"dist_set, damaged checksum", [] { return rc_dist_set(5); }, reply(0x02, {0}, 1), 0, TD_EXCHANGE_BAD_ANSWER},
        {"lot_set, foreign command", [] { return rc_lot_set(300); }, reply(0x06, {0}), 0, TD_EXCHANGE_BAD_ANSWER},
        {"dist_set, two bytes", [] { return rc_dist_set(5); }, {0x55, 0xA5}, 1, TD_EXCHANGE_BAD_ANSWER},
        {"dist_set, nothing", [] { return rc_dist_set(5); }, {}, 1, TD_EXCHANGE_NO_ANSWER},
    });
}

// Plain getters return the decoded value whatever the verdict, so a damaged answer shows only in
// td_last_exchange. Values are little-endian: 0x2C,0x01 gives 0x012C = 300 and 0xB8,0x0B gives
// 0x0BB8 = 3000, while 0xB8 alone gives 184. Garbage and silence both yield 1.
TEST(ExchangeVerdict, PlainGettersKeepTheirResults) {
    run_cases({
        {"dist_get", rc_dist_get, reply(0x03, {9}), 9, TD_EXCHANGE_ANSWERED},
        {"lot_get", rc_lot_get, reply(0x05, {0x2C, 0x01}), 300, TD_EXCHANGE_ANSWERED},
        {"reg_r", [] { return rc_reg_r(0x12); }, reply(0x01, {0x34}), 0x34, TD_EXCHANGE_ANSWERED},
        {"dist_get, damaged checksum", rc_dist_get, reply(0x03, {9}, 1), 9, TD_EXCHANGE_BAD_ANSWER},
        {"dist_get, foreign command", rc_dist_get, reply(0x09, {4}), 4, TD_EXCHANGE_BAD_ANSWER},
        {"lux_get, a spare data byte", rc_lux_get, reply(0x07, {0xB8, 0x0B, 0}), 3000, TD_EXCHANGE_ANSWERED},
        {"lux_get, one data byte short", rc_lux_get, join({reply(0x07, {0xB8}), {0}}), 184, TD_EXCHANGE_BAD_ANSWER},
        {"cfg_save_get, garbage", rc_cfg_save_get, {1, 2, 3}, 1, TD_EXCHANGE_BAD_ANSWER},
        {"dist_get, nothing", rc_dist_get, {}, 1, TD_EXCHANGE_NO_ANSWER},
    });
}

// Each verdict maps to its own status code. A null output pointer yields TD_GET_NULL_VALUE and a
// verdict of TD_EXCHANGE_NONE, not the state set before the call, even though an answer is
// waiting.
TEST(ExchangeVerdict, CheckedGetters) {
    run_cases({
        {"answered", dist_ex, reply(0x03, {9}), TD_GET_OK, TD_EXCHANGE_ANSWERED},
        {"damaged", dist_ex, reply(0x03, {9}, 1), TD_GET_BAD_ANSWER, TD_EXCHANGE_BAD_ANSWER},
        {"nothing", dist_ex, {}, TD_GET_NO_ANSWER, TD_EXCHANGE_NO_ANSWER},
        {"NULL value", [] { return rc_lot_get_ex(nullptr); }, reply(0x05, {1, 2}), TD_GET_NULL_VALUE, TD_EXCHANGE_NONE},
    });
}

// Commands that read no answer leave the verdict at TD_EXCHANGE_NONE even when bytes do arrive, as
// light_on and at_send_cmd show.
TEST(ExchangeVerdict, CallsThatWaitForNothing) {
    run_cases({
        {"light_on", rc_light_on, reply(0x0A, {0}), 1, TD_EXCHANGE_NONE},
        {"radar_off", rc_radar_off, {}, 1, TD_EXCHANGE_NONE},
        {"cfg_save_set", [] { return rc_cfg_save_set(1); }, {}, 1, TD_EXCHANGE_NONE},
        {"at_send_cmd", [] { return td_dll_at_send_cmd("AT\r\n"); }, text("\r\nOK\r\n"), 1, TD_EXCHANGE_NONE},
        {"frm_data without a buffer", [] { return td_at_get_frm_data(nullptr, nullptr); }, {}, 0, TD_EXCHANGE_NONE},
        {"open", [] { return td_uart_open("lamp", 9600); }, {}, 0, TD_EXCHANGE_NONE},
    });
}

// A status word is a valid answer, whichever word; bytes without one are not.
TEST(ExchangeVerdict, TextCommands) {
    // Shared by the lambdas below that capture by reference; as a local of this test it outlives
    // run_cases.
    uint8_t line[TD_TEXT_LINE_CAPACITY];
    int length = 0;
    run_cases({
        {"OK", [] { return td_light_on(1, 2, 3); }, text("\r\nOK\r\n"), TD_AT_OK, TD_EXCHANGE_ANSWERED},
        {"ERROR", [] { return td_flash_off(1, 2, 3); }, text("\r\nERROR\r\n"), TD_AT_ERROR, TD_EXCHANGE_ANSWERED},
        {"BUSY", td_at_send_get_nodinfo, text("\r\nBUSY\r\n"), TD_AT_BUSY, TD_EXCHANGE_ANSWERED},
        {"no status word", [] { return td_mesh_on(1, 2, 3); }, text("\r\nHELLO\r\n"), TD_AT_ERROR,
         TD_EXCHANGE_BAD_ANSWER},
        {"nothing", [] { return td_sensor_off(1, 2, 3); }, {}, TD_AT_ERROR, TD_EXCHANGE_NO_ANSWER},
        {"resp_buf", [&] { return td_dll_at_get_resp_buf(line, &length); }, text("\r\nOK\r\n"), TD_AT_OK,
         TD_EXCHANGE_ANSWERED},
        {"frm_data, nothing",
         [&] { return td_at_get_frm_data(line, &length); },
         {},
         TD_AT_ERROR,
         TD_EXCHANGE_NO_ANSWER},
        {"frm_parse_data, no status word",
         [] { return td_at_get_frm_parse_data(nullptr, nullptr, nullptr, nullptr, nullptr); },
         text("\r\n0123456789012345678901234567890123\r\n"), -1, TD_EXCHANGE_BAD_ANSWER},
    });
}

}  // namespace
}  // namespace tandor::test
