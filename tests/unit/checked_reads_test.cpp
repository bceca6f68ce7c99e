// The checked getters over the in-memory port: stale input dropped, only the
// valid answer to the request taken, a damaged answer told from none; and
// the port state with the error of the last failed operation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stdout_capture.h"
#include "frame_codec.h"
#include "memory_port.h"
#include "port_name.h"
#include "reply_bytes.h"
#include "tandor.h"

namespace tandor::test {
namespace {

// Garbage that holds sync bytes and false headers, never a valid frame.
Bytes garbage(size_t count) {
    // Cycles three pieces of 3, 2 and 2 bytes, seven a round, until at least count bytes are
    // there; resize then cuts the last piece, so garbage(300) builds 42 rounds (294 bytes) plus 3,
    // 2 and 2 more, 301 in all, and drops the last byte.
    Bytes bytes;
    for (size_t i = 0; bytes.size() < count; ++i) {
        const Bytes piece = i % 3 == 0 ? Bytes{0x55, 0xA5, 0x03} : i % 3 == 1 ? Bytes{0x55, 0x55} : Bytes{0x80, 0xA5};
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    bytes.resize(count);
    return bytes;
}

// kDist7 is a well-formed answer of another command, used as stale or foreign input; kLot300
// carries 300 low byte first, 0x2C + 0x01 × 256 = 44 + 256, which the trace shows as para1 and
// para2.
const Bytes kDist7 = reply(0x03, {0x07});
const Bytes kLot300 = reply(0x05, {0x2C, 0x01});
const std::string kLotTrace = "rc_lot_get, para1=44, para2=1, val=300\r\n";

// Bytes passed to MemoryPort::deliver with at_query, the point in the getter's polling where they
// become readable, so a case can place input early or late within one call.
struct Arrival {
    int at_query;
    Bytes bytes;
};

// One scenario for rc_lot_get_ex: stale bytes are queued before the call, arrivals come during it,
// and result, value and the printed trace are what the call must give.
struct CheckedCase {
    const char *what;
    Bytes stale;  // waiting before the call
    std::vector<Arrival> arrivals;
    int result;
    int value;  // -7: untouched
    std::string trace;
};

TEST(CheckedReads, LightOnTimeTakesOnlyTheValidAnswerToItsRequest) {
    // Cases ending in TD_GET_BAD_ANSWER with kTimeoutTrace show that an unusable frame only marks
    // the outcome as damaged while the wait runs on; the case with an empty trace shows that a
    // too-short frame of the lot command ends without the timeout trace.
    const CheckedCase cases[] = {
        {"prompt answer", {}, {{0, kLot300}}, TD_GET_OK, 300, kLotTrace},
        {"late answer of an earlier read is dropped", kDist7, {{3, kLot300}}, TD_GET_OK, 300, kLotTrace},
        {"stale input and no answer", join({kDist7, kLot300}), {}, TD_GET_NO_ANSWER, -7, kTimeoutTrace},
        // What cannot become the answer never ends the wait early: the
        // answer may still come behind it.
        {"another command's answer", {}, {{0, reply(0x07, {0xB8, 0x0B})}}, TD_GET_BAD_ANSWER, -7, kTimeoutTrace},
        {"wrong checksum", {}, {{0, reply(0x05, {0x2C, 0x01}, 1)}}, TD_GET_BAD_ANSWER, -7, kTimeoutTrace},
        {"a single stray byte", {}, {{5, {0x00}}}, TD_GET_BAD_ANSWER, -7, kTimeoutTrace},
        // A frame of its own command with too few data bytes is its answer, damaged.
        {"one data byte short", {}, {{0, reply(0x05, {0x2C})}}, TD_GET_BAD_ANSWER, -7, ""},
        {"a damaged answer, the line quiet behind it, then the valid one",
         {},
         {{0, reply(0x05, {0x01, 0x02}, 7)}, {2, kLot300}},
         TD_GET_OK,
         300,
         kLotTrace},
        {"a spare data byte", {}, {{0, reply(0x05, {0x2C, 0x01, 0x09})}}, TD_GET_OK, 300, kLotTrace},
        // An echoing adapter: the request comes back first.
        {"the request echoed, nothing else",
         {},
         {{0, {0x55, 0x5A, 0x02, 0x05, 0xB6}}},
         TD_GET_NO_ANSWER,
         -7,
         kTimeoutTrace},
        {"the request echoed in pieces, then the answer",
         {},
         {{0, {0x55, 0x5A}}, {2, {0x02, 0x05, 0xB6}}, {4, kLot300}},
         TD_GET_OK,
         300,
         kLotTrace},
        {"foreign answer, then the valid one", {}, {{0, join({kDist7, kLot300})}}, TD_GET_OK, 300, kLotTrace},
        {"damaged answer, then the valid one",
         {},
         {{0, reply(0x05, {0x01, 0x02}, 7)}, {1, kLot300}},
         TD_GET_OK,
         300,
         kLotTrace},
        {"300 bytes of garbage, then the answer", {}, {{0, garbage(300)}, {1, kLot300}}, TD_GET_OK, 300, kLotTrace},
        {"garbage and answer in one arrival", {}, {{0, join({garbage(400), kLot300})}}, TD_GET_OK, 300, kLotTrace},
        {"answer in pieces, header split",
         {},
         {{0, {0x11, 0x55}}, {1, {0xA5, 0x04}}, {2, {0x05, 0x2C, 0x01}}, {4, {kLot300.back()}}},
         TD_GET_OK,
         300,
         kLotTrace},
        {"a sync byte inside a rejected frame starts the answer",
         {},
         {{0, join({{0x55, 0xA5, 0x04, 0x05}, kLot300})}},
         TD_GET_OK,
         300,
         kLotTrace},
    };
    for (const CheckedCase &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPort port;
        // Stale bytes sit in the input before the request is written; the checks below require
        // every one to be read and none taken as the answer.
        port.queue_now(c.stale);
        for (const Arrival &arrival : c.arrivals) port.deliver(arrival.bytes, arrival.at_query);
        // -7 is the table's untouched marker and -12345 a value no case expects, so a getter that
        // never writes either one fails the comparison.
        int value = -7;
        int result = -12345;
        const std::string trace = printed_by([&] { result = rc_lot_get_ex(&value); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(trace, c.trace);
        // Whatever arrives, the only output is the single lot request frame.
        EXPECT_EQ(port.written, (Bytes{0x55, 0x5A, 0x02, 0x05, 0xB6}));
        EXPECT_EQ(port.queued_bytes(), 0u) << "stale input is read before the request and dropped";
        EXPECT_EQ(port.purges, 0) << "output on its way is not thrown away";
    }
}

// Runs every checked getter twice: once with a foreign frame both waiting beforehand and arriving
// ahead of the answer, which must be skipped, and once with only the foreign frame, which must
// give TD_GET_BAD_ANSWER and leave the value alone.
TEST(CheckedReads, EveryCheckedGetterKeepsItsRequestAndTrace) {
    struct Case {
        const char *what;
        // Takes the out pointer; reg_r_ex is wrapped in a lambda to fix its register argument
        // 0x12.
        std::function<int(int *)> call;
        Bytes request;
        Bytes answer;
        Bytes foreign;  // valid frame, another command
        int value;
        std::string trace;
    };
    const Case cases[] = {
        {"reg_r_ex",
         [](int *v) { return rc_reg_r_ex(0x12, v); },
         {0x55, 0x5A, 0x03, 0x01, 0x12, 0xC5},
         reply(0x01, {0x34}),
         kDist7,
         0x34,
         "rc_reg_r\r\n"},
        {"dist_get_ex",
         rc_dist_get_ex,
         {0x55, 0x5A, 0x02, 0x03, 0xB4},
         kDist7,
         reply(0x09, {0x01}),
         7,
         "rc_dist_get\r\n"},
        {"lux_get_ex",
         rc_lux_get_ex,
         {0x55, 0x5A, 0x02, 0x07, 0xB8},
         reply(0x07, {0xB8, 0x0B}),
         kLot300,
         3000,
         "rc_lux_get, para1=184, para2=11, val=3000\r\n"},
        {"cfg_save_get_ex",
         rc_cfg_save_get_ex,
         {0x55, 0x5A, 0x02, 0x09, 0xBA},
         reply(0x09, {0x01}),
         kDist7,
         1,
         "rc_cfg_save_get, para1=1, val=1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            MemoryPort port;
            port.queue_now(c.foreign);
            port.deliver(join({c.foreign, c.answer}));
            int value = -7;
            int result = -1;
            EXPECT_EQ(printed_by([&] { result = c.call(&value); }), c.trace);
            EXPECT_EQ(result, TD_GET_OK);
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(port.written, c.request);
        }
        {
            MemoryPort port;
            port.deliver(c.foreign);
            int value = -7;
            int result = -1;
            // Only the reg_r and dist getters print their name before the request, so that line
            // stays on failure; the lux and cfg_save lines carry the value and so are missing when
            // none is read, leaving just kTimeoutTrace. rfind at position 0 is a starts-with test.
            const std::string entry =
                (c.trace.rfind("rc_reg_r", 0) == 0 || c.trace.rfind("rc_dist", 0) == 0 ? c.trace : "") + kTimeoutTrace;
            EXPECT_EQ(printed_by([&] { result = c.call(&value); }), entry);
            EXPECT_EQ(result, TD_GET_BAD_ANSWER);
            EXPECT_EQ(value, -7);
        }
    }
}

// The plain getters skip stale input too but check nothing else: the first part gets 9 from the
// fresh answer rather than 7 from the stale one, the second decodes 300 from a frame of command
// 0x07 whose checksum the third argument of reply makes wrong.
TEST(CheckedReads, PlainGettersStayLenient) {
    MemoryPort port;
    port.queue_now(kDist7);
    port.deliver(reply(0x03, {0x09}));
    int result = 0;
    printed_by([&] { result = rc_dist_get(); });
    EXPECT_EQ(result, 9) << "what waited before the request is not its answer";

    MemoryPort damaged;
    damaged.deliver(reply(0x07, {0x2C, 0x01}, 3));
    printed_by([&] { result = rc_lot_get(); });
    EXPECT_EQ(result, 300) << "the plain getter decodes another command's damaged answer: it checks nothing";
}

// check_reply_frame is asked for command 0x05 with two data bytes. A prefix that can still become
// that frame is incomplete, bytes after a whole frame do not matter, and a prefix that no longer
// can is rejected already at the deciding byte, e.g. {0x55, 0xA5, 0x04, 0x07} on its wrong
// command.
TEST(FrameCheck, TellsValidIncompleteAndRejected) {
    struct Case {
        Bytes bytes;
        FrameCheck check;
    };
    const Case cases[] = {
        {{}, FrameCheck::incomplete},
        {{0x55, 0xA5, 0x04, 0x05, 0x2C, 0x01}, FrameCheck::incomplete},
        {kLot300, FrameCheck::valid},
        {join({kLot300, {0x99}}), FrameCheck::valid},
        {{0x55, 0xA5, 0x04, 0x07}, FrameCheck::rejected},
        {{0x55, 0xA5, 0x03}, FrameCheck::rejected},
        {{0x55, 0x5A}, FrameCheck::rejected},
        {{0xA5}, FrameCheck::rejected},
        {reply(0x05, {0x2C, 0x01}, 0x100 - 1), FrameCheck::rejected},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(check_reply_frame(c.bytes.data(), static_cast<int>(c.bytes.size()), 0x05, 2), c.check)
            << testing::PrintToString(c.bytes);
    }
}

// Presets the error to -1 so each check proves td_uart_state wrote it.
int port_state_now(int *error) {
    *error = -1;
    return td_uart_state(error);
}

TEST(UartState, TellsClosedOpenLostAndWhyTheLastOperationFailed) {
    int error = -1;
    {
        // MemoryPort(false) starts with the port closed; the failure flags and error_code then
        // choose how the next platform call fails and which code it reports.
        MemoryPort port(false);
        EXPECT_EQ(port_state_now(&error), TD_PORT_CLOSED);
        port.open_fails = true;
        port.error_code = 2;
        EXPECT_NE(printed_by([] { td_uart_open("COM3", 9600); }).find("open_port fail: 2\r\n"), std::string::npos);
        EXPECT_EQ(port_state_now(&error), TD_PORT_CLOSED);
        EXPECT_EQ(error, 2) << "the failed open is told after it";
        EXPECT_EQ(td_uart_state(nullptr), TD_PORT_CLOSED);

        port.open_fails = false;
        port.set_line_fails = true;
        port.error_code = 87;
        // A failure while setting the line also leaves the port closed, with its code 87 kept.
        printed_by([] { td_uart_open("COM3", 0); });
        EXPECT_EQ(port_state_now(&error), TD_PORT_CLOSED);
        EXPECT_EQ(error, 87);

        port.set_line_fails = false;
        printed_by([] { td_uart_open("COM3", 9600); });
        EXPECT_EQ(port_state_now(&error), TD_PORT_OPEN);
        EXPECT_EQ(error, 0) << "a new open starts without a failure";

        // A failed write leaves the port open; only the error changes to the write's code.
        port.write_end = IoEnd::failed;
        port.error_code = 31;
        printed_by([] { rc_light_on(); });
        EXPECT_EQ(port_state_now(&error), TD_PORT_OPEN);
        EXPECT_EQ(error, 31);
        printed_by([] { td_uart_close("COM3"); });
        EXPECT_EQ(port_state_now(&error), TD_PORT_CLOSED);
    }
    {
        MemoryPort port(false);
        // 200 characters are more than the port name may hold, so the open fails with
        // kNameTooLongError.
        const std::string long_name(200, 'x');
        printed_by([&] { td_uart_open(long_name.c_str(), 9600); });
        EXPECT_EQ(port_state_now(&error), TD_PORT_CLOSED);
        EXPECT_EQ(error, static_cast<int>(kNameTooLongError)) << "a name that does not fit is a failed open too";
        // No name at all: its own code, not what opening "/dev/" would say.
        for (const char *none : {static_cast<const char *>(nullptr), ""}) {
            printed_by([&] { td_uart_open(none, 9600); });
            EXPECT_EQ(port_state_now(&error), TD_PORT_CLOSED);
            EXPECT_EQ(error, static_cast<int>(kNoNameError)) << (none ? "empty" : "null");
        }
    }
}

TEST(UartState, ADeviceLostWhileAReaderWaitsIsToldAndWritesFail) {
    MemoryPort port;
    // The device disappears at the tenth query of the wait with code 5; the getter still waits out
    // its budget, and the state then reads LOST with that code.
    port.lost_at_query = 10;
    port.lost_error_code = 5;
    int value = -7;
    int result = -1;
    const std::string trace = printed_by([&] { result = rc_dist_get_ex(&value); });
    EXPECT_EQ(result, TD_GET_NO_ANSWER);
    EXPECT_EQ(trace, std::string("rc_dist_get\r\n") + kTimeoutTrace) << "the budget still ends the call";
    int error = -1;
    EXPECT_EQ(td_uart_state(&error), TD_PORT_LOST);
    EXPECT_EQ(error, 5);

    // After the loss, writes fail with the stored code and add no bytes.
    const size_t written = port.written.size();
    printed_by([&] { result = rc_light_on(); });
    EXPECT_EQ(result, 5) << "the write fails with the platform's code";
    EXPECT_EQ(port.written.size(), written);
}

TEST(UartState, AskingLooksAtTheDeviceWithoutACall) {
    MemoryPort port;
    EXPECT_EQ(td_uart_state(nullptr), TD_PORT_OPEN);
    // unplugged makes the device gone without any call; td_uart_state must notice it with no
    // status queries and no reads.
    port.unplugged = true;
    EXPECT_EQ(td_uart_state(nullptr), TD_PORT_LOST);
    EXPECT_EQ(port.status_queries, 0) << "no byte is taken to find out";
    EXPECT_EQ(port.reads, 0);
    int result = -1;
    printed_by([&] { result = rc_light_on(); });
    EXPECT_EQ(result, 5) << "later writes fail at once";
}

}  // namespace
}  // namespace tandor::test
