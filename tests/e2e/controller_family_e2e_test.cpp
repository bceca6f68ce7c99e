// Controllers of the family as they come, each played by controller-sim:
// every well-formed acknowledgement and reply is taken at once, an echoing
// line neither answers nor spoils an answer, and answers that come late or
// together after a stall never pass for a later request's.
#include "simulator_process.h"
#include "stdout_capture.h"
#include "tandor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tandor::test {
namespace {

struct Variant {
    const char *name;
    std::vector<std::string> options;
};

std::ostream &operator<<(std::ostream &out, const Variant &v) { return out << v.name; }

class ControllerFamily : public testing::TestWithParam<Variant> {};

TEST_P(ControllerFamily, EverySettingIsWrittenAndReadBack) {
    SimulatorProcess sim(GetParam().options);
    StdoutCapture capture;
    ASSERT_EQ(td_uart_open(sim.port_path().c_str(), 9600), 0);
    struct Setting {
        const char *name;
        int (*set)(int);
        int (*get)(int *);
        int value;
    };
    const Setting settings[] = {
        {"distance", rc_dist_set, rc_dist_get_ex, 4},
        {"light-on time", rc_lot_set, rc_lot_get_ex, 1500},
        {"lux threshold", rc_lux_set, rc_lux_get_ex, 65535},
    };
    for (const Setting &setting : settings) {
        SCOPED_TRACE(setting.name);
        EXPECT_EQ(setting.set(setting.value), 0);
        EXPECT_EQ(td_last_exchange(), TD_EXCHANGE_ANSWERED);
        int value = -1;
        EXPECT_EQ(setting.get(&value), TD_GET_OK);
        EXPECT_EQ(value, setting.value);
    }
    EXPECT_EQ(rc_reg_w(0x20, 0x55), 0);
    EXPECT_EQ(td_last_exchange(), TD_EXCHANGE_ANSWERED);
    EXPECT_EQ(rc_lux_get(), 65535) << "the plain getter too";
    EXPECT_EQ(td_last_exchange(), TD_EXCHANGE_ANSWERED);
    EXPECT_EQ(td_light_on(1, 2, 3), TD_AT_OK);
    EXPECT_EQ(td_last_exchange(), TD_EXCHANGE_ANSWERED);
    td_uart_close(sim.port_path().c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, ControllerFamily,
                         testing::Values(Variant{"ack_without_data", {"--ack-data", "0"}},
                                         Variant{"ack_with_status", {}},
                                         Variant{"ack_with_two_data_bytes", {"--ack-data", "2"}},
                                         Variant{"replies_with_spare_data", {"--spare-data", "2"}},
                                         Variant{"echoing_line", {"--echo"}},
                                         Variant{"echoing_line_ack_without_data", {"--echo", "--ack-data", "0"}}),
                         [](const testing::TestParamInfo<Variant> &info) { return std::string(info.param.name); });

// One call of a sequence: what it did, and whether it reported a valid
// answer with the controller's value of the moment.
struct Call {
    const char *name;
    std::function<int(int *value)> run;  // TD_GET_OK with *value, or a failure
    int current;                         // the controller's value by then; -1: no value
};

struct Sequence {
    const char *name;
    std::vector<std::string> options;
    std::vector<Call> calls;
};

std::ostream &operator<<(std::ostream &out, const Sequence &s) { return out << s.name; }

int get_dist(int *value) { return rc_dist_get_ex(value); }
int set_dist_5(int *) { return rc_dist_set(5) == 0 && td_last_exchange() == TD_EXCHANGE_ANSWERED ? 0 : 1; }
int reg_r_10(int *value) { return rc_reg_r_ex(0x10, value); }
int reg_r_20(int *value) { return rc_reg_r_ex(0x20, value); }
int reg_w(int address, int value) {
    return rc_reg_w(address, value) == 0 && td_last_exchange() == TD_EXCHANGE_ANSWERED ? 0 : 1;
}
int text_status(int status) { return status == TD_AT_OK && td_last_exchange() == TD_EXCHANGE_ANSWERED ? 0 : 1; }

class LateAnswers : public testing::TestWithParam<Sequence> {};

// A call may fail; it never reports a valid answer that is not its own: a
// read gives the controller's value of the moment, and a write or a text
// command on a line where every answer comes too late is never answered.
TEST_P(LateAnswers, NeverPassForALaterRequestsAnswer) {
    SimulatorProcess sim(GetParam().options);
    StdoutCapture capture;
    ASSERT_EQ(td_uart_open(sim.port_path().c_str(), 9600), 0);
    for (const Call &call : GetParam().calls) {
        int value = -1;
        const int result = call.run(&value);
        if (call.current < 0) {
            EXPECT_NE(result, 0) << call.name << " took an answer that was not its own";
        } else if (result == TD_GET_OK) {
            EXPECT_EQ(value, call.current) << call.name;
        }
    }
    td_uart_close(sim.port_path().c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Links, LateAnswers,
    testing::Values(
        // A link that stalls, then delivers every queued answer at once: the
        // third call's own answer comes behind the first two.
        Sequence{"stall_then_all_at_once",
                 {"--stall", "4000"},
                 {{"get", get_dist, 8}, {"set 5", set_dist_5, -1}, {"get after the set", get_dist, 5}}},
        // Every answer 2.1 s late, 0.6 s after the library gave up.
        Sequence{"answers_2100_ms_late",
                 {"--delay", "2100"},
                 {{"get", get_dist, 8},
                  {"set 5", set_dist_5, -1},
                  {"get after the set", get_dist, 5},
                  {"get again", get_dist, 5}}},
        Sequence{"registers_1600_ms_late",
                 {"--delay", "1600"},
                 {{"write 0x10", [](int *) { return reg_w(0x10, 0xAA); }, -1},
                  {"write 0x20", [](int *) { return reg_w(0x20, 0x55); }, -1},
                  {"read 0x10", reg_r_10, 0xAA},
                  {"read 0x20", reg_r_20, 0x55}}},
        Sequence{"text_commands_2100_ms_late",
                 {"--delay", "2100"},
                 {{"node info", [](int *) { return text_status(td_at_send_get_nodinfo()); }, -1},
                  {"node info again", [](int *) { return text_status(td_at_send_get_nodinfo()); }, -1},
                  {"light on", [](int *) { return text_status(td_light_on(1, 2, 3)); }, -1}}}),
    [](const testing::TestParamInfo<Sequence> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandor::test
