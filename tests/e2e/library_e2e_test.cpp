// Every export of libTandor against controller-sim over a real pty: results,
// trace lines byte for byte, and the bytes the simulator saw and sent.
#include "raw_port.h"
#include "simulator_process.h"
#include "stdout_capture.h"
#include "tandor.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace tandor::test {
namespace {

// How long a step waits for its last expected wire line, in milliseconds, before the test stops.
constexpr int kLogWaitMs = 5000;
// The frame data the simulator sends for AT+GETFRMDATA. It is 32 bytes long, and both the raw and
// the parsed frame steps are checked against it.
const Bytes kFrameData =
    from_hex("34 12 00 03 04 A5 5A 78 56 34 12 9C 11 12 13 14 15 16 E7 80 81 82 83 84 85 86 87 88 89 8A 8B 8C");

// The RX and TX lines of the wire log, without their times and quoted text.
std::vector<std::string> wire_lines(const std::string &log) {
    // Each log line begins with a time field, then a space. Lines whose next field is neither RX
    // nor TX, such as EVENT and START lines, are left out.
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // For a line without a space, find gives npos, and npos + 1 wraps to 0, so the tag is
        // checked from the start of the line.
        const size_t tag = line.find(' ') + 1;
        if (line.compare(tag, 3, "RX ") != 0 && line.compare(tag, 3, "TX ") != 0) continue;
        const size_t quote = line.find(" \"");
        // Keeps the text from the tag up to the space before the quoted text, or to the end of the
        // line when it has none.
        lines.push_back(line.substr(tag, quote == std::string::npos ? std::string::npos : quote - tag));
    }
    return lines;
}

// An open port on a fresh simulator started with args.
class OpenPort {
public:
    // Besides the result, the exact open trace is required, including the path and baud.
    explicit OpenPort(std::vector<std::string> args = {}) : sim(std::move(args)) {
        const Traced open = traced([&] { return td_uart_open(sim.port_path().c_str(), 9600); });
        EXPECT_EQ(open.result, 0);
        EXPECT_EQ(open.trace, "[td_dll] td_uart_open: " + sim.port_path() + ", 9600\r\nuart_open ok.\n");
    }
    // Closes through traced only so that the close trace does not reach the test output.
    ~OpenPort() {
        traced([&] { return td_uart_close(sim.port_path().c_str()); });
    }

    SimulatorProcess sim;
};

// The result of an _ex call, after checking the value it delivered (read
// by reference, so only after the call).
int checked(int result, const int &value, int expected) {
    // Because value is taken by reference, it is read here, after the _ex call in the same
    // argument list has written it, whatever order the arguments were evaluated in.
    EXPECT_EQ(value, expected);
    return result;
}

// The RX line the simulator logs for a text command: the command's bytes in hex after the tag.
std::string text_line(const std::string &text) { return "RX " + to_hex(from_text(text)); }

// One export call: its result and trace, and the RX/TX lines it must add to the wire log.
struct Step {
    const char *what;
    std::function<int()> call;
    int result;
    const char *trace;
    std::vector<std::string> wire;  // RX/TX lines the simulator logs for it
};

// The TX line that each successful text command in this file is expected to produce.
const std::string kOkLine = "TX 0D 0A 4F 4B 0D 0A";

TEST(LibraryE2E, EveryExportAgainstTheSimulator) {
    // Buffers and out-parameters filled by the frame and response-buffer steps; they are checked
    // only after the loop.
    uint8_t line[256] = {};
    // Starts at -1, so a call that never sets the length shows up in the check.
    int line_len = -1;
    uint16_t value_0 = 0;
    uint8_t byte_5 = 0, byte_6 = 0, byte_18 = 0;
    FrameDataPair pair{};
    int value = -1;
    // The frame data and the status line arrive in one TX line, and both the raw and the parsed
    // frame steps expect this same line.
    const std::string frame_data_answer = "TX 0D 0A " + to_hex(kFrameData) + " 0D 0A 0D 0A 4F 4B 0D 0A";
    // The steps depend on their order: each _ex read expects what the set before it wrote.
    // rc_lot_set(70000) traces 4464, because only the low 16 bits go out: 70000 − 65536 = 4464.
    // Register 0x13 reads 0 because only 0x12 was written. After rc_cfg_save_set(0), rc_dist_get
    // returns 8 again, not the 5 set earlier. Commands that get no answer return 1 and log only an
    // RX line.
    const Step steps[] = {
        {"rc_dist_get",
         [] { return rc_dist_get(); },
         8,
         "rc_dist_get\r\n",
         {"RX 55 5A 02 03 B4", "TX 55 A5 03 03 08 08"}},
        {"rc_dist_set 5",
         [] { return rc_dist_set(5); },
         0,
         "rc_dist_set: 5\r\n",
         {"RX 55 5A 03 02 05 B9", "TX 55 A5 03 02 00 FF"}},
        {"rc_dist_get_ex",
         [&] { return checked(rc_dist_get_ex(&value), value, 5); },
         0,
         "rc_dist_get\r\n",
         {"RX 55 5A 02 03 B4", "TX 55 A5 03 03 05 05"}},
        {"rc_lot_get",
         [] { return rc_lot_get(); },
         300,
         "rc_lot_get, para1=44, para2=1, val=300\r\n",
         {"RX 55 5A 02 05 B6", "TX 55 A5 04 05 2C 01 30"}},
        {"rc_lot_set 70000",
         [] { return rc_lot_set(70000); },
         0,
         "rc_lot_set: 4464\r\n",
         {"RX 55 5A 04 04 70 11 38", "TX 55 A5 03 04 00 01"}},
        {"rc_lot_get_ex",
         [&] { return checked(rc_lot_get_ex(&value), value, 4464); },
         0,
         "rc_lot_get, para1=112, para2=17, val=4464\r\n",
         {"RX 55 5A 02 05 B6", "TX 55 A5 04 05 70 11 84"}},
        {"rc_lux_get",
         [] { return rc_lux_get(); },
         3000,
         "rc_lux_get, para1=184, para2=11, val=3000\r\n",
         {"RX 55 5A 02 07 B8", "TX 55 A5 04 07 B8 0B C8"}},
        {"rc_lux_set 5000",
         [] { return rc_lux_set(5000); },
         0,
         "rc_lux_set: 5000\r\n",
         {"RX 55 5A 04 06 88 13 54", "TX 55 A5 03 06 00 03"}},
        {"rc_lux_get_ex",
         [&] { return checked(rc_lux_get_ex(&value), value, 5000); },
         0,
         "rc_lux_get, para1=136, para2=19, val=5000\r\n",
         {"RX 55 5A 02 07 B8", "TX 55 A5 04 07 88 13 A0"}},
        {"rc_reg_w",
         [] { return rc_reg_w(0x12, 0x34); },
         0,
         "rc_reg_w\r\n",
         {"RX 55 5A 04 00 12 34 F9", "TX 55 A5 03 00 00 FD"}},
        {"rc_reg_r",
         [] { return rc_reg_r(0x12); },
         0x34,
         "rc_reg_r\r\n",
         {"RX 55 5A 03 01 12 C5", "TX 55 A5 03 01 34 32"}},
        {"rc_reg_r_ex",
         [&] { return checked(rc_reg_r_ex(0x13, &value), value, 0); },
         0,
         "rc_reg_r\r\n",
         {"RX 55 5A 03 01 13 C6", "TX 55 A5 03 01 00 FE"}},
        {"rc_cfg_save_get",
         [] { return rc_cfg_save_get(); },
         0,
         "rc_cfg_save_get, para1=0, val=0\r\n",
         {"RX 55 5A 02 09 BA", "TX 55 A5 03 09 00 06"}},
        {"rc_cfg_save_set 1", [] { return rc_cfg_save_set(1); }, 1, "rc_cfg_save_set: 1\r\n", {"RX 55 5A 03 08 01 BB"}},
        {"rc_cfg_save_get_ex",
         [&] { return checked(rc_cfg_save_get_ex(&value), value, 1); },
         0,
         "rc_cfg_save_get, para1=1, val=1\r\n",
         {"RX 55 5A 02 09 BA", "TX 55 A5 03 09 01 07"}},
        {"rc_light_on", [] { return rc_light_on(); }, 1, "rc_light_on\r\n", {"RX 55 5A 03 0A 01 BD"}},
        {"rc_light_off", [] { return rc_light_off(); }, 1, "rc_light_off\r\n", {"RX 55 5A 03 0A 00 BC"}},
        {"rc_radar_on", [] { return rc_radar_on(); }, 1, "rc_radar_on\r\n", {"RX 55 5A 03 D1 01 84"}},
        {"rc_radar_off", [] { return rc_radar_off(); }, 1, "rc_radar_off\r\n", {"RX 55 5A 03 D1 00 83"}},
        {"rc_cfg_save_set 0", [] { return rc_cfg_save_set(0); }, 1, "rc_cfg_save_set: 0\r\n", {"RX 55 5A 03 08 00 BA"}},
        {"rc_dist_get after clear",
         [] { return rc_dist_get(); },
         8,
         "rc_dist_get\r\n",
         {"RX 55 5A 02 03 B4", "TX 55 A5 03 03 08 08"}},
        {"td_light_on", [] { return td_light_on(1, 2, 3); }, 0, "", {text_line("AT+LTON=1,2,3\r\n"), kOkLine}},
        {"td_light_off", [] { return td_light_off(4, 5, 6); }, 0, "", {text_line("AT+LTOFF=4,5,6\r\n"), kOkLine}},
        {"td_flash_on",
         [] { return td_flash_on(255, 255, 255); },
         0,
         "",
         {text_line("AT+FLASHON=255,255,255\r\n"), kOkLine}},
        {"td_flash_off", [] { return td_flash_off(-1, 0, 1); }, 0, "", {text_line("AT+FLASHOFF=-1,0,1\r\n"), kOkLine}},
        {"td_mesh_on", [] { return td_mesh_on(7, 8, 9); }, 0, "", {text_line("AT+MESHON=7,8,9\r\n"), kOkLine}},
        {"td_mesh_off", [] { return td_mesh_off(0, 0, 0); }, 0, "", {text_line("AT+MESHOFF=0,0,0\r\n"), kOkLine}},
        {"td_sensor_on",
         [] { return td_sensor_on(10, 20, 30); },
         0,
         "",
         {text_line("AT+SENSORON=10,20,30\r\n"), kOkLine}},
        {"td_sensor_off",
         [] { return td_sensor_off(INT32_MIN, INT32_MIN, INT32_MIN); },
         0,
         "",
         {text_line("AT+SENSOROFF=-2147483648,-2147483648,-2147483648\r\n"), kOkLine}},
        {"td_at_send_get_nodinfo",
         [] { return td_at_send_get_nodinfo(); },
         0,
         "",
         {text_line("AT+SENDGETNODINFO\r\n"), kOkLine}},
        {"td_at_get_frm_data",
         [&] { return td_at_get_frm_data(line, &line_len); },
         0,
         "",
         {text_line("AT+GETFRMDATA\r\n"), frame_data_answer}},
        {"td_at_get_frm_parse_data",
         [&] { return td_at_get_frm_parse_data(&value_0, &byte_5, &byte_6, &byte_18, &pair); },
         0,
         "",
         {text_line("AT+GETFRMDATA\r\n"), frame_data_answer}},
        {"td_dll_at_send_cmd",
         [] { return td_dll_at_send_cmd("AT+BOGUS\r\n"); },
         1,
         "td_dll_at_send_cmd\r\n",
         {text_line("AT+BOGUS\r\n"), "TX 0D 0A 45 52 52 4F 52 0D 0A"}},
        {"td_dll_at_get_resp_buf",
         [&] { return td_dll_at_get_resp_buf(line, &line_len); },
         1,
         "td_dll_at_get_resp_buf\r\n",
         {}},
        {"td_dll_test", [] { return td_dll_test(7); }, 23, "tandor dll test ok: 7\r\n", {}},
    };

    // A single session runs every step, so the state built by earlier steps carries into later
    // ones.
    OpenPort port;
    std::vector<std::string> expected_wire;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const Traced got = traced(step.call);
        EXPECT_EQ(got.result, step.result);
        EXPECT_EQ(got.trace, step.trace);
        // Expected lines are gathered in step order so that the whole log can be compared at once
        // afterwards.
        expected_wire.insert(expected_wire.end(), step.wire.begin(), step.wire.end());
        // Commands without an answer must reach the simulator before the next request.
        ASSERT_TRUE(port.sim.wait_for_log(step.wire.empty() ? "START" : step.wire.back(), kLogWaitMs));
    }
    // Takes the whole log once, after the last step.
    const std::vector<std::string> wire = wire_lines(port.sim.wire_log());
    // Runs to the longer of the two lists, with an empty string standing in for a line one of them
    // lacks, so a missing or extra line fails at its index.
    for (size_t i = 0; i < std::max(wire.size(), expected_wire.size()); ++i)
        EXPECT_EQ(i < wire.size() ? wire[i] : "", i < expected_wire.size() ? expected_wire[i] : "")
            << "wire line " << i;

    // Outputs of the steps that fill buffers; the last writer of line_len is td_dll_at_get_resp_buf.
    EXPECT_EQ(line_len, 0) << "an answer that is only its status line delivers nothing";
    // The parsed fields of the frame data from the td_at_get_frm_parse_data step.
    EXPECT_EQ(value_0, 0x1234);
    EXPECT_EQ(byte_5, 0xA5);
    EXPECT_EQ(byte_6, 0x5A);
    EXPECT_EQ(pair.value_7, 0x12345678u);
    EXPECT_EQ(pair.byte_11, 0x9C);
    EXPECT_EQ(byte_18, 0xE7);
    // Commands that get no answer show up only as simulator events; each one must be in the log.
    for (const char *event : {"EVENT lamp on", "EVENT lamp off", "EVENT radar on", "EVENT radar off",
                              "EVENT settings saved", "EVENT settings cleared"})
        EXPECT_NE(port.sim.wire_log().find(event), std::string::npos) << event;
}

// Checks the raw frame line on its own: exactly the 32 data bytes, with no status line included.
TEST(LibraryE2E, FrameDataLineIsDeliveredWhole) {
    OpenPort port;
    uint8_t line[256] = {};
    int line_len = -1;
    const Traced got = traced([&] { return td_at_get_frm_data(line, &line_len); });
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.trace, "");
    // ASSERT, so that the hex comparison never builds Bytes from a length other than 32.
    ASSERT_EQ(line_len, 32);
    EXPECT_EQ(to_hex(Bytes(line, line + line_len)), to_hex(kFrameData));
}

// An open and a close each print their exact trace, and an open of a path that does not exist
// fails with -1 and a fail line.
TEST(LibraryE2E, PortOpensExclusivelyAndCloses) {
    SimulatorProcess sim;
    const std::string path = sim.port_path();
    Traced got = traced([&] { return td_uart_open(path.c_str(), 9600); });
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.trace, "[td_dll] td_uart_open: " + path + ", 9600\r\nuart_open ok.\n");
    got = traced([&] { return td_uart_close(path.c_str()); });
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.trace, "[td_dll] td_uart_close, " + path + "\r\n");
    got = traced([] { return td_uart_open("/nonexistent/tty-for-tandor-tests", 9600); });
    EXPECT_EQ(got.result, -1);
    EXPECT_NE(got.trace.find("uart_open fail.\n"), std::string::npos) << got.trace;
}

// A simulator fault, the call made under it, and the result and trace that call must end with.
struct FaultCase {
    const char *name;
    std::vector<std::string> args;
    std::function<int()> call;
    int result;
    std::string trace;
};

std::ostream &operator<<(std::ostream &out, const FaultCase &c) { return out << c.name; }

class LibraryFaults : public testing::TestWithParam<FaultCase> {};

// The simulator must have received the request, so the outcome comes from how the answer was
// faulted.
TEST_P(LibraryFaults, CallEndsWithItsResultAndTrace) {
    const FaultCase &c = GetParam();
    OpenPort port(c.args);
    const Traced got = traced(c.call);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.trace, c.trace);
    EXPECT_FALSE(port.sim.wire_log().find("RX ") == std::string::npos) << "the request reached the simulator";
}

// The lot trace for the low and high bytes, with val = low + 256 * high; for example, 184 and 11
// give 184 + 2816 = 3000.
std::string lot_trace(int low, int high) {
    return "rc_lot_get, para1=" + std::to_string(low) + ", para2=" + std::to_string(high) +
           ", val=" + std::to_string(low + 256 * high) + "\r\n";
}

// 44 + 256 * 1 = 300, the value the simulator starts with.
const std::string kLot300 = lot_trace(44, 1);

// In wrong_reply, the plain rc_lot_get returns 3000 with para1=184 and para2=11, the numbers the
// lux read traces. A flood of 100 bytes still lets the answer through, while 200 ends in the
// timeout.
INSTANTIATE_TEST_SUITE_P(
    Wire, LibraryFaults,
    testing::Values(
        FaultCase{"no_answer_read",
                  {"--no-answer"},
                  [] { return rc_dist_get(); },
                  1,
                  std::string("rc_dist_get\r\n") + kTimeoutTrace},
        FaultCase{"no_answer_read_ex",
                  {"--no-answer"},
                  [] {
                      // v starts at 42, and the result is packed as result * 100 + v, so 142 means
                      // the call returned 1 and left v unwritten.
                      int v = 42;
                      return rc_dist_get_ex(&v) * 100 + v;
                  },
                  142,
                  std::string("rc_dist_get\r\n") + kTimeoutTrace},
        FaultCase{"no_answer_set",
                  {"--no-answer"},
                  [] { return rc_dist_set(3); },
                  1,
                  std::string("rc_dist_set: 3\r\n") + kTimeoutTrace},
        FaultCase{"no_answer_text", {"--no-answer"}, [] { return td_light_on(1, 2, 3); }, 1, kTimeoutTrace},
        FaultCase{"pieces", {"--pieces", "3", "--gap", "20"}, [] { return rc_lot_get(); }, 300, kLot300},
        FaultCase{"pieces_text", {"--pieces", "9", "--gap", "5"}, [] { return td_at_send_get_nodinfo(); }, 0, ""},
        FaultCase{"delay", {"--delay", "200"}, [] { return rc_lot_get(); }, 300, kLot300},
        FaultCase{"stray", {"--stray", "AA,55,BB"}, [] { return rc_lot_get(); }, 300, kLot300},
        FaultCase{"stray_ack", {"--stray", "01,02,03,04"}, [] { return rc_lux_set(1); }, 0, "rc_lux_set: 1\r\n"},
        FaultCase{"bad_checksum", {"--bad-checksum"}, [] { return rc_lot_get(); }, 300, kLot300},
        FaultCase{"wrong_reply", {"--wrong-reply"}, [] { return rc_lot_get(); }, 3000, lot_trace(184, 11)},
        FaultCase{"wrong_reply_ack", {"--wrong-reply"}, [] { return rc_dist_set(2); }, 0, "rc_dist_set: 2\r\n"},
        FaultCase{"flood_within_reach", {"--flood", "100"}, [] { return rc_dist_get(); }, 8, "rc_dist_get\r\n"},
        FaultCase{"flood_beyond_reach",
                  {"--flood", "200"},
                  [] { return rc_dist_get(); },
                  1,
                  std::string("rc_dist_get\r\n") + kTimeoutTrace},
        FaultCase{"flood_text", {"--flood", "40"}, [] { return td_mesh_on(1, 1, 1); }, 0, ""},
        FaultCase{"paced_9600", {"--baud", "9600"}, [] { return rc_lot_get(); }, 300, kLot300},
        FaultCase{"hangup_read",
                  {"--hangup-after", "0"},
                  [] { return rc_dist_get(); },
                  1,
                  std::string("rc_dist_get\r\n") + kTimeoutTrace},
        FaultCase{"hangup_text", {"--hangup-after", "0"}, [] { return td_sensor_on(1, 2, 3); }, 1, kTimeoutTrace}),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// After a hang-up every further call still returns by its budget.
TEST(LibraryE2E, CallsAfterAHangUpReturn) {
    // The simulator hangs up after one answered request.
    OpenPort port({"--hangup-after", "1"});
    EXPECT_EQ(traced([] { return rc_dist_get(); }).result, 8);
    EXPECT_EQ(traced([] { return rc_lot_get(); }).trace, kTimeoutTrace);
    ASSERT_TRUE(port.sim.wait_for_log("HANGUP", kLogWaitMs));
    // After the hang-up, a set returns 1 within its budget rather than blocking.
    EXPECT_EQ(traced([] { return rc_dist_set(1); }).result, 1);
    traced([] { return rc_light_on(); });  // the write fails; only its outcome differs by platform
}

}  // namespace
}  // namespace tandor::test
