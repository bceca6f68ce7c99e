// A controller that answers 1.6 s after each request, 0.1 s after the
// library gave up waiting: no call may take an earlier request's answer for
// its own and report it as a valid one.
#include "simulator_process.h"
#include "stdout_capture.h"
#include "tandor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tandor::test {
namespace {

struct Step {
    const char *call;
    std::function<int()> run;
    int result;
    int verdict;
};

struct LateScenario {
    const char *name;
    std::vector<Step> steps;
};

std::ostream &operator<<(std::ostream &out, const LateScenario &s) { return out << s.name; }

int reg_r_ex(int address) {
    int value = -1;
    const int result = rc_reg_r_ex(address, &value);
    return result == TD_GET_OK ? value : -100 - result;
}

class LateAnswers : public testing::TestWithParam<LateScenario> {};

TEST_P(LateAnswers, AreNeverTakenForTheNextRequests) {
    SimulatorProcess sim({"--delay", "1600"});
    StdoutCapture capture;
    ASSERT_EQ(td_uart_open(sim.port_path().c_str(), 9600), 0);
    for (const Step &step : GetParam().steps) {
        EXPECT_EQ(step.run(), step.result) << step.call;
        EXPECT_EQ(td_last_exchange(), step.verdict) << step.call;
    }
    td_uart_close(sim.port_path().c_str());
}

// Every answer comes too late for its own request; before the line is let
// settle, the second write took the first one's acknowledgement, the second
// read returned register 0x10's value as register 0x20's, and a text
// command took the previous command's OK.
INSTANTIATE_TEST_SUITE_P(
    Delay1600, LateAnswers,
    testing::Values(LateScenario{"registers",
                                 {{"write 0x10", [] { return rc_reg_w(0x10, 0xAA); }, 1, TD_EXCHANGE_NO_ANSWER},
                                  {"write 0x20", [] { return rc_reg_w(0x20, 0x55); }, 1, TD_EXCHANGE_NO_ANSWER},
                                  {"read 0x10", [] { return reg_r_ex(0x10); }, -101, TD_EXCHANGE_NO_ANSWER},
                                  {"read 0x20", [] { return reg_r_ex(0x20); }, -101, TD_EXCHANGE_NO_ANSWER}}},
                    LateScenario{
                        "text_commands",
                        {{"light on", [] { return td_light_on(1, 2, 3); }, TD_AT_ERROR, TD_EXCHANGE_NO_ANSWER},
                         {"light off", [] { return td_light_off(1, 2, 3); }, TD_AT_ERROR, TD_EXCHANGE_NO_ANSWER}}}),
    [](const testing::TestParamInfo<LateScenario> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandor::test
