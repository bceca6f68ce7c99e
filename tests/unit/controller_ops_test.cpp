/*
 * Table-driven checks of every controller command over an in-memory port: for each case the bytes
 * sent, the return value and the printed trace must match exactly. run_cases gives each case a
 * fresh MemoryPort with its answer delivered before the call, so port.written holds only that
 * call's request. The cases show how arguments are cut to the frame's byte width, which answers
 * the plain getters accept, and that unanswered commands and checked getters without an answer
 * return 1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stdout_capture.h"
#include "memory_port.h"
#include "tandor.h"

namespace tandor::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct OpCase {
    const char *what;
    std::function<int()> call;
    Bytes answer;  // delivered before the call; empty: no answer
    Bytes request;
    int result;
    std::string trace;
};

// kAck is the acknowledgement each set waits for; kNoAnswer is empty, which run_cases takes as
// nothing to deliver.
const Bytes kAck = {0x55, 0xA5, 0x03, 0x00};
const Bytes kNoAnswer = {};

void run_cases(const std::vector<OpCase> &cases) {
    for (const OpCase &c : cases) {
        MemoryPort port;
        if (!c.answer.empty()) port.deliver(c.answer);
        int result = -12345;
        const std::string trace = printed_by([&] { result = c.call(); });
        EXPECT_EQ(port.written, c.request) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(trace, c.trace) << c.what;
    }
}

// Arguments are cut to the field's width and the trace prints the cut value: dist_set 256 sends
// 0x00 and prints 0; lot_set 70000 becomes 70000 − 65536 = 4464 = 0x1170, sent low byte first as
// 0x70 0x11; lux_set -1 sends 0xFF 0xFF and prints 65535. Without the acknowledgement a set
// returns 1 after the timeout trace.
TEST(ControllerOps, AcknowledgedSets) {
    run_cases({
        {"reg_w",
         [] { return rc_reg_w(0x12, 0x34); },
         kAck,
         {0x55, 0x5A, 0x04, 0x00, 0x12, 0x34, 0xF9},
         0,
         "rc_reg_w\r\n"},
        {"dist_set 5",
         [] { return rc_dist_set(5); },
         kAck,
         {0x55, 0x5A, 0x03, 0x02, 0x05, 0xB9},
         0,
         "rc_dist_set: 5\r\n"},
        {"dist_set 15",
         [] { return rc_dist_set(15); },
         kAck,
         {0x55, 0x5A, 0x03, 0x02, 0x0F, 0xC3},
         0,
         "rc_dist_set: 15\r\n"},
        {"dist_set 256",
         [] { return rc_dist_set(256); },
         kAck,
         {0x55, 0x5A, 0x03, 0x02, 0x00, 0xB4},
         0,
         "rc_dist_set: 0\r\n"},
        {"lot_set 300",
         [] { return rc_lot_set(300); },
         kAck,
         {0x55, 0x5A, 0x04, 0x04, 0x2C, 0x01, 0xE4},
         0,
         "rc_lot_set: 300\r\n"},
        {"lot_set 70000",
         [] { return rc_lot_set(70000); },
         kAck,
         {0x55, 0x5A, 0x04, 0x04, 0x70, 0x11, 0x38},
         0,
         "rc_lot_set: 4464\r\n"},
        {"lux_set 3000",
         [] { return rc_lux_set(3000); },
         kAck,
         {0x55, 0x5A, 0x04, 0x06, 0xB8, 0x0B, 0x7C},
         0,
         "rc_lux_set: 3000\r\n"},
        {"lux_set -1",
         [] { return rc_lux_set(-1); },
         kAck,
         {0x55, 0x5A, 0x04, 0x06, 0xFF, 0xFF, 0xB7},
         0,
         "rc_lux_set: 65535\r\n"},
        {"dist_set unanswered",
         [] { return rc_dist_set(5); },
         kNoAnswer,
         {0x55, 0x5A, 0x03, 0x02, 0x05, 0xB9},
         1,
         std::string("rc_dist_set: 5\r\n") + kTimeoutTrace},
    });
}

// The plain getters read the value without checking the frame: a LEN 2 frame gives 0, and a lot
// frame with one data byte takes the byte after it as the high byte, 9 + 0 × 256 = 9. Unanswered
// reads return 1; lot_get prints its line only with a value, so on timeout only kTimeoutTrace
// appears.
TEST(ControllerOps, Reads) {
    run_cases({
        {"reg_r",
         [] { return rc_reg_r(0x12); },
         {0x55, 0xA5, 0x03, 0x01, 0x42, 0x00},
         {0x55, 0x5A, 0x03, 0x01, 0x12, 0xC5},
         0x42,
         "rc_reg_r\r\n"},
        {"dist_get",
         [] { return rc_dist_get(); },
         {0x55, 0xA5, 0x03, 0x03, 0x07, 0xAF},
         {0x55, 0x5A, 0x02, 0x03, 0xB4},
         7,
         "rc_dist_get\r\n"},
        {"dist_get unanswered",
         [] { return rc_dist_get(); },
         kNoAnswer,
         {0x55, 0x5A, 0x02, 0x03, 0xB4},
         1,
         std::string("rc_dist_get\r\n") + kTimeoutTrace},
        {"dist_get LEN 2",
         [] { return rc_dist_get(); },
         {0x55, 0xA5, 0x02, 0x03, 0xA7, 0x00},
         {0x55, 0x5A, 0x02, 0x03, 0xB4},
         0,
         "rc_dist_get\r\n"},
        {"lot_get 300",
         [] { return rc_lot_get(); },
         {0x55, 0xA5, 0x04, 0x05, 0x2C, 0x01, 0x00},
         {0x55, 0x5A, 0x02, 0x05, 0xB6},
         300,
         "rc_lot_get, para1=44, para2=1, val=300\r\n"},
        {"lot_get one data byte and a seventh",
         [] { return rc_lot_get(); },
         {0x55, 0xA5, 0x03, 0x05, 0x09, 0x00, 0xEE},
         {0x55, 0x5A, 0x02, 0x05, 0xB6},
         9,
         "rc_lot_get, para1=9, para2=0, val=9\r\n"},
        {"lot_get unanswered",
         [] { return rc_lot_get(); },
         kNoAnswer,
         {0x55, 0x5A, 0x02, 0x05, 0xB6},
         1,
         kTimeoutTrace},
        {"lux_get 3000",
         [] { return rc_lux_get(); },
         {0x55, 0xA5, 0x04, 0x07, 0xB8, 0x0B, 0x00},
         {0x55, 0x5A, 0x02, 0x07, 0xB8},
         3000,
         "rc_lux_get, para1=184, para2=11, val=3000\r\n"},
        {"cfg_save_get 1",
         [] { return rc_cfg_save_get(); },
         {0x55, 0xA5, 0x03, 0x09, 0x01, 0x00},
         {0x55, 0x5A, 0x02, 0x09, 0xBA},
         1,
         "rc_cfg_save_get, para1=1, val=1\r\n"},
    });
}

// These commands are written without waiting for any answer and return 1 all the same; only the
// request and its trace are checked.
TEST(ControllerOps, UnacknowledgedCommandsOnlyWrite) {
    run_cases({
        {"save",
         [] { return rc_cfg_save_set(1); },
         kNoAnswer,
         {0x55, 0x5A, 0x03, 0x08, 0x01, 0xBB},
         1,
         "rc_cfg_save_set: 1\r\n"},
        {"clear",
         [] { return rc_cfg_save_set(0); },
         kNoAnswer,
         {0x55, 0x5A, 0x03, 0x08, 0x00, 0xBA},
         1,
         "rc_cfg_save_set: 0\r\n"},
        {"light on",
         [] { return rc_light_on(); },
         kNoAnswer,
         {0x55, 0x5A, 0x03, 0x0A, 0x01, 0xBD},
         1,
         "rc_light_on\r\n"},
        {"light off",
         [] { return rc_light_off(); },
         kNoAnswer,
         {0x55, 0x5A, 0x03, 0x0A, 0x00, 0xBC},
         1,
         "rc_light_off\r\n"},
        {"radar on",
         [] { return rc_radar_on(); },
         kNoAnswer,
         {0x55, 0x5A, 0x03, 0xD1, 0x01, 0x84},
         1,
         "rc_radar_on\r\n"},
        {"radar off",
         [] { return rc_radar_off(); },
         kNoAnswer,
         {0x55, 0x5A, 0x03, 0xD1, 0x00, 0x83},
         1,
         "rc_radar_off\r\n"},
    });
}

// The checked getters take only answers with a right checksum.
TEST(ControllerOps, ExtendedGettersTellNoAnswerFromAValue) {
    // Each checked getter must store the decoded value and return 0, e.g. lux bytes 0x10 0x27 give
    // 0x2710 = 10000; unanswered it returns 1 and leaves -7.
    struct Case {
        const char *what;
        std::function<int(int *)> call;
        Bytes answer;
        int result;
        int value;
    };
    const Case cases[] = {
        {"reg_r_ex", [](int *v) { return rc_reg_r_ex(3, v); }, {0x55, 0xA5, 0x03, 0x01, 0x01, 0xFF}, 0, 1},
        {"dist_get_ex", rc_dist_get_ex, {0x55, 0xA5, 0x03, 0x03, 0x01, 0x01}, 0, 1},
        {"lot_get_ex", rc_lot_get_ex, {0x55, 0xA5, 0x04, 0x05, 0x01, 0x00, 0x04}, 0, 1},
        {"lux_get_ex", rc_lux_get_ex, {0x55, 0xA5, 0x04, 0x07, 0x10, 0x27, 0x3C}, 0, 10000},
        {"cfg_save_get_ex", rc_cfg_save_get_ex, {0x55, 0xA5, 0x03, 0x09, 0x00, 0x06}, 0, 0},
        {"dist_get_ex unanswered", rc_dist_get_ex, {}, 1, -7},
    };
    for (const Case &c : cases) {
        MemoryPort port;
        if (!c.answer.empty()) port.deliver(c.answer);
        int value = -7;
        int result = -12345;
        printed_by([&] { result = c.call(&value); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(value, c.value) << c.what;

        // A null out pointer is refused with -1 and nothing is written, so the written count from
        // the first call must not grow.
        const size_t written = port.written.size();
        EXPECT_EQ(c.call(nullptr), -1) << c.what;
        EXPECT_EQ(port.written.size(), written) << c.what << ": nothing sent";
    }
}

}  // namespace
}  // namespace tandor::test
