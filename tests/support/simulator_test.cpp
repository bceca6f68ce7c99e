// controller-sim on the wire, driven with raw bytes (not through the library),
// so that its answers cross-check the library's codec in the e2e tests.
#include "raw_port.h"
#include "simulator_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tandor::test {
namespace {

// How long each wait_for_log call gives the simulator to write the line looked for, in
// milliseconds; the hang-up test also uses it as the port's wait.
constexpr int kLogWaitMs = 3000;

// One request and the exact bytes expected back. Steps run in table order on one port, so a step
// may depend on settings that earlier steps left behind.
struct Exchange {
    const char *request;  // hex, or text when it starts with "AT"/a letter
    const char *answer;   // hex
};

// Anything that starts with a letter counts as text and gets CR LF appended, so "HELLO" and "AT"
// go out as lines and not as hex. The cast to unsigned char is there because isalpha is undefined
// for negative char values.
Bytes request_bytes(const char *request) {
    return isalpha(static_cast<unsigned char>(request[0])) ? from_text(std::string(request) + "\r\n")
                                                           : from_hex(request);
}

// Reads only as many bytes as the expected answer holds. The comparison is made on hex strings, so
// a failure prints both byte runs, and the request is streamed in to name the failing step.
void run(RawPort &port, const Exchange &step) {
    port.write(request_bytes(step.request));
    const Bytes expected = from_hex(step.answer);
    EXPECT_EQ(to_hex(port.read(expected.size())), to_hex(expected)) << "request " << step.request;
}

// The answers the AT steps expect for accepted and rejected lines, given as hex like every other
// answer in the tables.
constexpr char kOk[] = "0D 0A 4F 4B 0D 0A";
constexpr char kError[] = "0D 0A 45 52 52 4F 52 0D 0A";

// The whole command set against one fresh simulator: default reads, each write checked by a
// read-back, a register set and get, save, then clear back to the defaults, and AT lines with
// boundary arguments followed by malformed ones. Order matters: the save and clear steps rely on
// the distance of 15 written earlier.
TEST(ControllerSim, AnswersEveryCommandInOrder) {
    // An entry with several frames sends them in one write and expects one answer; the save frame
    // gives no answer of its own, so the listed answer belongs to the trailing request.
    const Exchange steps[] = {
        {"55 5A 02 03 B4", "55 A5 03 03 08 08"},     // distance default 8
        {"55 5A 02 05 B6", "55 A5 04 05 2C 01 30"},  // light-on time 300
        {"55 5A 02 07 B8", "55 A5 04 07 B8 0B C8"},  // lux threshold 3000
        {"55 5A 02 09 BA", "55 A5 03 09 00 06"},     // not saved
        {"55 5A 03 02 0F C3", "55 A5 03 02 00 FF"},  // distance 15, ack
        {"55 5A 02 03 B4", "55 A5 03 03 0F 0F"},
        {"55 5A 04 04 10 0E D5", "55 A5 03 04 00 01"},  // light-on time 3600
        {"55 5A 02 05 B6", "55 A5 04 05 10 0E 21"},
        {"55 5A 04 06 88 13 54", "55 A5 03 06 00 03"},  // lux threshold 5000
        {"55 5A 02 07 B8", "55 A5 04 07 88 13 A0"},
        {"55 5A 04 00 12 34 F9", "55 A5 03 00 00 FD"},  // register 0x12 = 0x34
        {"55 5A 03 01 12 C5", "55 A5 03 01 34 32"},
        {"55 5A 03 01 13 C6", "55 A5 03 01 00 FE"},
        {"55 5A 03 08 01 BB 55 5A 02 09 BA", "55 A5 03 09 01 07"},  // save: no answer of its own
        {"55 5A 03 0A 01 BD 55 5A 03 D1 00 83 55 5A 02 03 B4", "55 A5 03 03 0F 0F"},
        {"55 5A 03 08 00 BA 55 5A 02 03 B4", "55 A5 03 03 08 08"},  // clear: defaults again
        {"55 5A 02 09 BA", "55 A5 03 09 00 06"},
        {"AT+LTON=1,2,3", kOk},
        {"AT+LTOFF=255,255,255", kOk},
        {"AT+FLASHON=0,0,0", kOk},
        {"AT+FLASHOFF=-1,-2,-3", kOk},
        {"AT+MESHON=2147483647,0,1", kOk},
        {"AT+MESHOFF=1,1,1", kOk},
        {"AT+SENSORON=7,8,9", kOk},
        {"AT+SENSOROFF=-2147483648,-2147483648,-2147483648", kOk},
        {"AT+SENDGETNODINFO", kOk},
        {"AT+GETFRMDATA",
         "0D 0A 34 12 00 03 04 A5 5A 78 56 34 12 9C 11 12 13 14 15 16 E7 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 0D 0A "
         "0D 0A 4F 4B 0D 0A"},
        {"AT+LTON=1,2", kError},
        {"AT+LTON=1,2,3,4", kError},
        {"AT+LTON= 1,2,3", kError},
        {"AT+LTON=2147483648,1,1", kError},
        {"AT+FLASHON", kError},
        {"AT", kError},
        {"HELLO", kError},
        {"AT+BOGUS", kError},
    };
    // No extra options: the plain simulator that answers every request.
    SimulatorProcess sim;
    RawPort port(sim.port_path());
    for (const Exchange &step : steps) run(port, step);
    // The event lines are checked only after all the exchanges; each check waits up to kLogWaitMs
    // for its line to appear.
    EXPECT_TRUE(sim.wait_for_log("EVENT lamp on", kLogWaitMs));
    EXPECT_TRUE(sim.wait_for_log("EVENT radar off", kLogWaitMs));
    EXPECT_TRUE(sim.wait_for_log("EVENT settings saved", kLogWaitMs));
    EXPECT_TRUE(sim.wait_for_log("EVENT settings cleared", kLogWaitMs));
}

// One bad input. Each one is followed by a valid distance request, which must still get the normal
// answer.
struct BadInput {
    const char *name;
    const char *bytes;     // hex, sent ahead of a valid request
    bool then_idle;        // leave it incomplete and wait for the idle drop
    const char *log_line;  // what the wire log says about it
};

// All cases run in turn on one simulator, so each bad input must leave the parser ready for the
// next one. The default distance answer also shows that no setting was changed.
TEST(ControllerSim, SkipsBadInputAndAnswersTheNextRequest) {
    const BadInput cases[] = {
        {"garbage", "01 02 03 FF", false, "SKIP 01 02 03 FF (garbage)"},
        {"length too large", "55 5A 0E 03", false, "SKIP 55 5A 0E (bad length)"},
        {"length too small", "55 5A 01", false, "SKIP 55 5A 01 (bad length)"},
        {"no request header", "55 A5", false, "SKIP 55 (no request header)"},
        {"wrong checksum", "55 5A 02 03 B5", false, "BAD 55 5A 02 03 B5 (checksum, expected B4)"},
        {"broken text", "41 54 01", false, "SKIP 41 54 (broken text line)"},
        {"text cut by a request", "41 54 2B", false, "SKIP 41 54 2B (broken text line)"},
        {"half frame", "55 5A 03 02", true, "SKIP 55 5A 03 02 (incomplete)"},
        {"half text", "41 54 2B", true, "SKIP 41 54 2B (incomplete)"},
    };
    SimulatorProcess sim;
    RawPort port(sim.port_path());
    for (const BadInput &bad : cases) {
        SCOPED_TRACE(bad.name);
        port.write(from_hex(bad.bytes));
        // An incomplete frame or line is dropped only after the link goes idle. The test waits for
        // that SKIP line first; otherwise the valid request would arrive while the partial input
        // is still held.
        if (bad.then_idle) {
            ASSERT_TRUE(sim.wait_for_log(bad.log_line, kLogWaitMs));
        }
        run(port, {"55 5A 02 03 B4", "55 A5 03 03 08 08"});
        // For the cases that are not left idle, the log line is looked for only after the answer,
        // and the whole wire log is printed on failure.
        EXPECT_TRUE(sim.wait_for_log(bad.log_line, kLogWaitMs)) << sim.wire_log();
    }
}

// Seconds of the first log line that contains tag, from "<seconds> <tag> ...".
double log_time(const std::string &log, const std::string &tag) {
    // atof reads the leading number and stops at the space: "12.345678 RX 55 ..." gives 12.345678.
    // A missing tag gives -1, so a missing TX line makes the gap negative and fails the check.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(tag) != std::string::npos) return atof(line.c_str());
    return -1;
}

// The options for one simulator of its own, the exact bytes expected for a distance request, a log
// line that shows the fault took effect, and a lower bound on the time from RX to TX.
struct Fault {
    std::vector<std::string> args;
    const char *answer;    // bytes on the wire for the distance request
    const char *log_line;  // what the log says
    double min_gap;        // seconds at least from RX to the answer's TX line
};

// Each row starts its own simulator, since the options are fixed when it starts. The expected
// answers show stray, flood and piece bytes arriving around the normal distance answer, or a
// changed answer in its place.
TEST(ControllerSim, FaultOptionsChangeTheWireAsDocumented) {
    const Fault faults[] = {
        {{"--stray", "AA,BB"}, "AA BB 55 A5 03 03 08 08", "STRAY AA BB", 0},
        {{"--bad-checksum"}, "55 A5 03 03 08 09", "TX 55 A5 03 03 08 09", 0},
        {{"--wrong-reply"}, "55 A5 03 09 00 06", "TX 55 A5 03 09 00 06", 0},
        {{"--flood", "5"}, "80 81 82 83 84 55 A5 03 03 08 08", "FLOOD 5 bytes", 0},
        {{"--pieces", "3", "--gap", "20"}, "55 A5 03 03 08 08", "PIECE 08 08 (piece 3/3)", 0},
        // The delay runs from reading the request, a little before RX is logged
        // and rounded to the microsecond: hence 39 ms for a 40 ms delay.
        {{"--delay", "40"}, "55 A5 03 03 08 08", "TX 55 A5 03 03 08 08", 0.039},
        // Five request bytes at 9600 baud take 5.2 ms before the answer may start
        // (less the few microseconds between reading them and logging RX).
        {{"--baud", "9600"}, "55 A5 03 03 08 08", "TX 55 A5 03 03 08 08", 0.005},
        {{"--stray", "01", "--pieces", "2", "--bad-checksum"}, "01 55 A5 03 03 08 09", "PIECE 03 08 09 (piece 2/2)", 0},
    };
    for (const Fault &fault : faults) {
        // Only the first option labels the trace, so the two rows that start with --stray share a
        // label.
        SCOPED_TRACE(fault.args[0]);
        SimulatorProcess sim(fault.args);
        RawPort port(sim.port_path());
        // The answer is read as one run of its full length, so stray or flood bytes must come
        // ahead of it within that count.
        run(port, {"55 5A 02 03 B4", fault.answer});
        ASSERT_TRUE(sim.wait_for_log(fault.log_line, kLogWaitMs)) << sim.wire_log();
        const std::string log = sim.wire_log();
        // The gap is the first " TX " line's time minus the first " RX " line's time. With a
        // min_gap of 0 this only checks that TX was not logged before RX.
        EXPECT_GE(log_time(log, " TX ") - log_time(log, " RX "), fault.min_gap) << log;
    }
}

TEST(ControllerSim, FloodPrecedesOnlyTheFirstAnswer) {
    // 300 flood bytes plus the 6-byte answer make up the 306 bytes read below.
    SimulatorProcess sim({"--flood", "300"});
    RawPort port(sim.port_path());
    port.write(from_hex("55 5A 02 03 B4"));
    const Bytes first = port.read(306);
    ASSERT_EQ(first.size(), 306u);
    EXPECT_EQ(to_hex(Bytes(first.end() - 6, first.end())), "55 A5 03 03 08 08");
    // Flood byte i must be 0x80 + i % 0x7F, so bytes run 0x80 up to 0xFE at i = 126 and start
    // again at 0x80 for i = 127. The loop stops before the last six answer bytes.
    for (size_t i = 0; i + 6 < first.size(); ++i) ASSERT_EQ(first[i], 0x80 + i % 0x7F) << i;
    // A second request must get the bare answer, with no flood ahead of it.
    run(port, {"55 5A 02 03 B4", "55 A5 03 03 08 08"});
}

TEST(ControllerSim, NoAnswerCarriesOutButStaysSilent) {
    SimulatorProcess sim({"--no-answer"});
    RawPort port(sim.port_path());
    // A distance write. With --no-answer it is still applied and logged as an event, but nothing
    // goes back on the wire.
    port.write(from_hex("55 5A 03 02 05 B9"));
    ASSERT_TRUE(sim.wait_for_log("NO-ANSWER", kLogWaitMs));
    EXPECT_TRUE(sim.wait_for_log("EVENT distance = 5", kLogWaitMs));
    // A one-byte read with a limit of 100 must come back empty.
    EXPECT_TRUE(port.read(1, 100).empty());
}

TEST(ControllerSim, MisstoreKeepsAnotherValueThanTheOneSent) {
    // Two --misstore options at once: distance and lux keep the given values and the light-on time
    // keeps what was sent, while each write is still acknowledged as normal.
    SimulatorProcess sim({"--misstore", "dist=7", "--misstore", "lux=65535"});
    RawPort port(sim.port_path());
    run(port, {"55 5A 03 02 05 B9", "55 A5 03 02 00 FF"});     // distance 5, acknowledged
    run(port, {"55 5A 02 03 B4", "55 A5 03 03 07 07"});        // ... holds 7
    run(port, {"55 5A 04 04 2C 01 E4", "55 A5 03 04 00 01"});  // light-on time 300
    run(port, {"55 5A 02 05 B6", "55 A5 04 05 2C 01 30"});     // ... as sent
    run(port, {"55 5A 04 06 B8 0B 7C", "55 A5 03 06 00 03"});  // lux threshold 3000
    run(port, {"55 5A 02 07 B8", "55 A5 04 07 FF FF 03"});     // ... holds 65535
    EXPECT_TRUE(sim.wait_for_log("EVENT distance 5 sent, 7 stored (misstore)", kLogWaitMs));
    // An out-of-range value or an unknown setting name makes the constructor throw, because the
    // simulator refuses to start.
    EXPECT_THROW(SimulatorProcess({"--misstore", "dist=256"}), std::runtime_error);
    EXPECT_THROW(SimulatorProcess({"--misstore", "radar=1"}), std::runtime_error);
}

TEST(ControllerSim, HangsUpInTheMiddleOfAnExchange) {
    SimulatorProcess sim({"--hangup-after", "1"});
    RawPort port(sim.port_path());
    run(port, {"55 5A 02 03 B4", "55 A5 03 03 08 08"});
    // The second request meets the hang-up that --hangup-after 1 sets after the first answered
    // request.
    port.write(from_hex("55 5A 02 03 B4"));
    ASSERT_TRUE(sim.wait_for_log("HANGUP after 1 requests", kLogWaitMs));
    EXPECT_TRUE(port.hung_up(kLogWaitMs));
    EXPECT_TRUE(port.read(1, 100).empty());
    // stop() returning 0 shows the hang-up is not a failing exit.
    EXPECT_EQ(sim.stop(), 0);
}

TEST(ControllerSim, SavedSettingsSurviveARestart) {
    // The process id in the name keeps runs that happen at the same time apart. The first block
    // writes distance 3 and then saves; the save frame gets no answer, so the log line is awaited
    // instead.
    const std::string state = "/tmp/controller-sim-test-state-" + std::to_string(getpid());
    {
        SimulatorProcess sim({"--state", state});
        RawPort port(sim.port_path());
        run(port, {"55 5A 03 02 03 B7", "55 A5 03 02 00 FF"});
        port.write(from_hex("55 5A 03 08 01 BB"));
        ASSERT_TRUE(sim.wait_for_log("settings saved", kLogWaitMs));
    }
    {
        SimulatorProcess sim({"--state", state});
        RawPort port(sim.port_path());
        // A new simulator on the same state file reports the saved flag set and distance 3.
        run(port, {"55 5A 02 09 BA", "55 A5 03 09 01 07"});
        run(port, {"55 5A 02 03 B4", "55 A5 03 03 03 03"});
        // Clear followed by a read: the defaults come back, and the state file is removed, which
        // stat checks below.
        run(port, {"55 5A 03 08 00 BA 55 5A 02 03 B4", "55 A5 03 03 08 08"});
    }
    struct stat info {};
    EXPECT_NE(stat(state.c_str(), &info), 0) << "clear leaves no saved settings";
}

TEST(ControllerSim, LinkLivesAsLongAsTheSimulator) {
    const std::string link = "/tmp/controller-sim-test-link-" + std::to_string(getpid());
    SimulatorProcess sim({"--link", link});
    char target[256] = {};
    // readlink does not add a terminating NUL; the zeroed buffer, read with one byte to spare,
    // keeps target terminated.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(sim.port_path(), target);
    RawPort port(link);
    run(port, {"55 5A 02 03 B4", "55 A5 03 03 08 08"});
    EXPECT_EQ(sim.stop(), 0);
    // Once the simulator has stopped, its link is gone.
    EXPECT_NE(access(link.c_str(), F_OK), 0);
}

TEST(ControllerSim, RunTimeEndsTheSimulator) {
    SimulatorProcess sim({"--run-time", "0.1"});
    // With --run-time the simulator ends on its own with no input, and its log must say STOP
    // status 0.
    EXPECT_TRUE(sim.wait_for_log("STOP status 0", kLogWaitMs));
}

TEST(ControllerSim, BadOptionFailsToStart) {
    // Zero pieces and a zero log limit are both refused at start.
    EXPECT_THROW(SimulatorProcess({"--pieces", "0"}), std::runtime_error);
    EXPECT_THROW(SimulatorProcess({"--log-limit", "0"}), std::runtime_error);
}

// Endless input must not fill the disk: past its limit the log ends with one
// line, and the controller goes on answering.
TEST(ControllerSim, WireLogStopsAtItsLimit) {
    constexpr size_t kLimit = 2000;
    const std::string last_line = "LIMIT log limit reached (2000 bytes)\n";
    SimulatorProcess sim({"--log-limit", std::to_string(kLimit)});
    RawPort port(sim.port_path());
    // Sixty exchanges, enough to write past kLimit.
    for (int i = 0; i < 60; ++i) run(port, {"55 5A 02 03 B4", "55 A5 03 03 08 08"});  // two lines each
    ASSERT_TRUE(sim.wait_for_log(last_line, kLogWaitMs)) << sim.wire_log();
    // Stopped before the log is read, so no further lines arrive while it is checked.
    sim.stop();
    const std::string log = sim.wire_log();
    ASSERT_GE(log.size(), last_line.size());
    EXPECT_EQ(log.compare(log.size() - last_line.size(), last_line.size(), last_line), 0) << log;
    // find and rfind agree only if the limit line occurs exactly once.
    EXPECT_EQ(log.find("log limit reached"), log.rfind("log limit reached"));
    // rfind from size - 2 skips the final newline and finds the one before it; +1 then gives the
    // start of the last line.
    const size_t before_last = log.rfind('\n', log.size() - 2) + 1;
    EXPECT_GE(before_last, kLimit);
    // The text before the last line reached the limit but went past it by less than 40 bytes.
    EXPECT_LT(before_last, kLimit + 40) << "more than one line past the limit";
}

}  // namespace
}  // namespace tandor::test
