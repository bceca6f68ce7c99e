// tandorctl against the simulated controller: what each command prints, the
// exit codes, and that a bad command line sends nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "program_check.h"
#include "run_program.h"
#include "simulator_process.h"
#include "test_text.h"

namespace {

using tandor::test::count_of;
using tandor::test::ProgramResult;
using tandor::test::ran_as;
using tandor::test::run_program;
using tandor::test::SimulatorProcess;
using Args = std::vector<std::string>;

// Upper bound for waiting until a line shows up in the simulator's wire log, which another process
// writes and which can lag behind tandorctl's exit.
constexpr int kLogWaitMs = 5000;
// "\r\nERROR\r\n" going out: the simulator's answer to a text it does not know.
const std::string kErrorAnswer = "TX 0D 0A 45 52 52 4F 52 0D 0A";

ProgramResult tandorctl(const Args &args) { return run_program(TANDORCTL_PATH, args); }

// Puts "-p" and the simulator's pty path in front of the command words.
ProgramResult tandorctl_on(const SimulatorProcess &sim, Args args) {
    args.insert(args.begin(), {"-p", sim.port_path()});
    return tandorctl(args);
}

// Joins with single spaces and no leading space: {"get","dist"} gives "get dist", and {} gives "".
std::string joined(const Args &args) {
    std::string text;
    for (const std::string &arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

// A test name from the arguments, e.g. "c3_get_saved".
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    // The index prefix keeps names unique even after the cut to 60 characters; every character
    // that is not alphanumeric becomes '_', so "--baud=0x1C200" adds "___baud_0x1C200" and names
    // stay valid gtest identifiers.
    std::string name = "c" + std::to_string(info.index);
    for (const std::string &arg : info.param.args) {
        name += '_';
        for (const char c : arg) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name.substr(0, 60);
}

// The simulator starts with distance 8, light-on time 300, lux 3000, nothing saved.
struct CommandCase {
    Args args;
    int exit_code;
    std::string out;
    // Looked for as a substring of the whole log, so for a row with several commands it names only
    // one request, usually the last one sent.
    std::string wire;  // what the simulator must have received
};

// 0x1C200 is 115200, so the hex "--baud=" row must behave like the "-b 115200" row. status must
// end with the same request as get saved. For "at send", the log shows CR and LF as the literal
// text \r\n.
const CommandCase kCommandCases[] = {
    {{"get", "dist"}, 0, "8\n", "RX 55 5A 02 03 B4"},
    {{"-b", "115200", "get", "dist"}, 0, "8\n", "RX 55 5A 02 03 B4"},
    // A value after "=", or joined to a short option; options between commands.
    {{"--baud=0x1C200", "get", "dist"}, 0, "8\n", "RX 55 5A 02 03 B4"},
    {{"-b115200", "get", "lot", "--json", "get", "dist"},
     0,
     "{\"command\":\"get lot\",\"ok\":true,\"lot\":300}\n{\"command\":\"get dist\",\"ok\":true,\"dist\":8}\n",
     "RX 55 5A 02 03 B4"},
    {{"get", "lot"}, 0, "300\n", "RX 55 5A 02 05 B6"},
    {{"get", "lux"}, 0, "3000\n", "RX 55 5A 02 07 B8"},
    {{"get", "saved"}, 0, "0\n", "RX 55 5A 02 09 BA"},
    {{"status"}, 0, "dist 8\nlot 300\nlux 3000\nsaved 0\n", "RX 55 5A 02 09 BA"},
    {{"set", "dist", "5"}, 0, "", "RX 55 5A 03 02 05 B9"},
    {{"set", "lot", "300"}, 0, "", "RX 55 5A 04 04 2C 01 E4"},
    {{"set", "lux", "0xBB8"}, 0, "", "RX 55 5A 04 06 B8 0B 7C"},
    {{"light", "on"}, 0, "", "RX 55 5A 03 0A 01 BD"},
    {{"light", "off"}, 0, "", "RX 55 5A 03 0A 00 BC"},
    {{"radar", "on"}, 0, "", "RX 55 5A 03 D1 01 84"},
    {{"radar", "off"}, 0, "", "RX 55 5A 03 D1 00 83"},
    {{"save"}, 0, "", "RX 55 5A 03 08 01 BB"},
    {{"clear"}, 0, "", "RX 55 5A 03 08 00 BA"},
    {{"reg", "write", "0x12", "0x34"}, 0, "", "RX 55 5A 04 00 12 34 F9"},
    {{"reg", "read", "18"}, 0, "0\n", "RX 55 5A 03 01 12 C5"},
    {{"at", "light", "on", "1", "2", "3"}, 0, "OK\n", "AT+LTON=1,2,3"},
    {{"at", "light", "off", "1", "2", "3"}, 0, "OK\n", "AT+LTOFF=1,2,3"},
    {{"at", "flash", "on", "255", "255", "255"}, 0, "OK\n", "AT+FLASHON=255,255,255"},
    {{"at", "flash", "off", "0", "0", "0"}, 0, "OK\n", "AT+FLASHOFF=0,0,0"},
    {{"at", "mesh", "on", "-1", "2", "3"}, 0, "OK\n", "AT+MESHON=-1,2,3"},
    {{"at", "mesh", "off", "1", "-2", "3"}, 0, "OK\n", "AT+MESHOFF=1,-2,3"},
    {{"at", "sensor", "on", "2147483647", "0", "1"}, 0, "OK\n", "AT+SENSORON=2147483647,0,1"},
    {{"at", "sensor", "off", "-2147483648", "0", "1"}, 0, "OK\n", "AT+SENSOROFF=-2147483648,0,1"},
    {{"at", "nodeinfo"}, 0, "OK\n", "AT+SENDGETNODINFO"},
    {{"at", "frame"},
     0,
     "value_0 4660\nbyte_5 165\nbyte_6 90\nvalue_7 305419896\nbyte_11 156\nbyte_18 231\n",
     "AT+GETFRMDATA"},
    {{"at", "frame", "--raw"},
     0,
     "34 12 00 03 04 A5 5A 78 56 34 12 9C 11 12 13 14 15 16 E7 80 81 82 83 84 85 86 87 88 89 8A 8B "
     "8C\n"
     "OK\n",
     "AT+GETFRMDATA"},
    {{"at", "send", "AT+SENDGETNODINFO"}, 0, "OK\n", "AT+SENDGETNODINFO\\r\\n"},
    // A reply line is printed with bytes outside printable ASCII as \xHH.
    {{"at", "send", "AT+GETFRMDATA"},
     0,
     "4\\x12\\x00\\x03\\x04\\xA5ZxV4\\x12\\x9C\\x11\\x12\\x13\\x14\\x15\\x16\\xE7\\x80\\x81\\x82"
     "\\x83\\x84\\x85\\x86\\x87\\x88\\x89\\x8A\\x8B\\x8C\nOK\n",
     "AT+GETFRMDATA\\r\\n"},
    {{"at", "send", "AT+BOGUS"}, 4, "", kErrorAnswer},
    // The first failing command ends the run.
    {{"at", "send", "AT+BOGUS", "get", "dist"}, 4, "", kErrorAnswer},
    {{"set", "dist", "5", "set", "lot", "600", "set", "lux", "1500", "save", "get", "dist", "get", "lot", "get", "lux",
      "get", "saved"},
     0,
     "5\n600\n1500\n1\n",
     "RX 55 5A 02 09 BA"},
    {{"reg", "write", "7", "99", "reg", "read", "7"}, 0, "99\n", "RX 55 5A 03 01 07 BA"},
    {{"--json", "get", "dist", "set", "dist", "5", "at", "frame"},
     0,
     "{\"command\":\"get dist\",\"ok\":true,\"dist\":8}\n"
     "{\"command\":\"set dist 5\",\"ok\":true}\n"
     "{\"command\":\"at frame\",\"ok\":true,\"value_0\":4660,\"byte_5\":165,\"byte_6\":90,"
     "\"value_7\":305419896,\"byte_11\":156,\"byte_18\":231}\n",
     "AT+GETFRMDATA"},
    {{"--json", "at", "send", "AT+BOGUS"},
     4,
     "{\"command\":\"at send AT+BOGUS\",\"ok\":false,\"error\":\"the controller answered "
     "ERROR\",\"exit\":4}\n",
     kErrorAnswer},
};

// Makes gtest show a case as its command line in failure messages.
void PrintTo(const CommandCase &c, std::ostream *os) { *os << joined(c.args); }

class Command : public ::testing::TestWithParam<CommandCase> {};

// A fresh simulator per case; stderr must be empty exactly when the exit code is 0, and the
// expected request must reach the log within kLogWaitMs.
TEST_P(Command, PrintsTheAnswerAndSendsTheRequest) {
    const CommandCase &c = GetParam();
    SimulatorProcess sim;
    const ProgramResult result = tandorctl_on(sim, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err.empty(), c.exit_code == 0) << result.err;
    EXPECT_TRUE(sim.wait_for_log(c.wire, kLogWaitMs)) << sim.wire_log();
}

INSTANTIATE_TEST_SUITE_P(Simulator, Command, ::testing::ValuesIn(kCommandCases), case_name<CommandCase>);

// Three commands on one port must reach the wire in the order given.
TEST(Tandorctl, RunsCommandsInOrderOnOnePort) {
    SimulatorProcess sim;
    const ProgramResult result = tandorctl_on(sim, {"set", "dist", "5", "light", "on", "get", "dist"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Waits for the last request first, so the log holds all three before positions are compared.
    ASSERT_TRUE(sim.wait_for_log("RX 55 5A 02 03 B4", kLogWaitMs));
    const std::string log = sim.wire_log();
    // A missing line gives npos, the largest position, so any of the three being absent fails one
    // of the two comparisons.
    const auto set = log.find("RX 55 5A 03 02 05 B9");
    const auto light = log.find("RX 55 5A 03 0A 01 BD");
    EXPECT_LT(set, light);
    EXPECT_LT(light, log.find("RX 55 5A 02 03 B4"));
}

// Two runs against the same simulator: without -v stderr stays empty and stdout is the same; with
// -v the trace goes to stderr.
TEST(Tandorctl, TraceLinesOnlyWithVerbose) {
    SimulatorProcess sim;
    const ProgramResult quiet = tandorctl_on(sim, {"get", "dist"});
    const ProgramResult verbose = tandorctl_on(sim, {"-v", "get", "dist"});
    EXPECT_EQ(quiet.out, "8\n");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(verbose.out, "8\n");
    EXPECT_NE(verbose.err.find("rc_dist_get\r\n"), std::string::npos) << verbose.err;
    // Every byte on the wire, with seconds since the first chunk.
    EXPECT_NE(verbose.err.find("rc_dist_get\r\n0.000000 TX 55 5A 02 03 B4\n"), std::string::npos) << verbose.err;
    // A reply arrives after a varying delay, so its timestamp is matched by pattern; the first TX
    // is exactly 0.000000 because times count from the first chunk.
    const std::regex reply("\n[0-9]+\\.[0-9]{6} RX 55 A5 03 03 08 08\n");
    EXPECT_TRUE(std::regex_search(verbose.err, reply)) << verbose.err;
}

struct SilentCase {
    Args args;
    // Only the first command is named, since the first failure ends the run; in the first case
    // light on is never tried.
    std::string named;  // the failing command, as stderr names it
};

// Each of these waits out the library's reply time, so they are few.
const SilentCase kSilentCases[] = {
    {{"get", "dist", "light", "on"}, "get dist"},
    {{"set", "lot", "300"}, "set lot 300"},
    {{"at", "nodeinfo"}, "at nodeinfo"},
};

void PrintTo(const SilentCase &c, std::ostream *os) { *os << joined(c.args); }

class Silent : public ::testing::TestWithParam<SilentCase> {};

// The simulator never answers, so each command must exit 3 with nothing on stdout.
TEST_P(Silent, ExitsThreeAndNamesTheCommand) {
    SimulatorProcess sim({"--no-answer"});
    const ProgramResult result = tandorctl_on(sim, GetParam().args);
    EXPECT_TRUE(ran_as(result, 3, "", GetParam().named + ": the controller did not answer"));
}

INSTANTIATE_TEST_SUITE_P(NoAnswer, Silent, ::testing::ValuesIn(kSilentCases), case_name<SilentCase>);

TEST(Tandorctl, MissingPortExitsOne) {
    const ProgramResult result = tandorctl({"-p", "/tmp/tandorctl-test-nope/tty", "get", "dist"});
    EXPECT_TRUE(ran_as(result, 1, "", "cannot open port /tmp/tandorctl-test-nope/tty"));
}

// The library takes at most 127 characters: the message says so, and names
// the path it would have tried whole.
TEST(Tandorctl, ALongPortNameIsRefusedNamingTheLimit) {
    // 5 + 140 = 145 characters, over the 127 limit; the message shows the name tried under /dev/.
    const std::string name = "lamp-" + std::string(140, 'a');
    const ProgramResult result = tandorctl({"-p", name, "get", "dist"});
    EXPECT_TRUE(ran_as(result, 1, "",
                       "cannot open port " + name + " at 9600 baud: the port name is too long (at most 127 " +
                           "characters) (tried /dev/" + name + ")\n"));
}

struct UsageCase {
    // with_port is false for cases about the port options themselves, which must not get a "-p"
    // added in front.
    Args args;           // follow "-p PORT" unless with_port is false
    std::string reason;  // on stderr
    bool with_port = true;
};

// Each starts with a good command, to show that nothing goes out before
// the whole line has been checked.
const UsageCase kUsageCases[] = {
    {{"light", "on", "frob"}, "unknown command 'frob'"},
    {{"light", "on", "frob", "dist"}, "unknown command 'frob'"},
    {{"light", "on", "get"}, "'get' needs a setting: dist, lot, lux, saved"},
    {{"light", "on", "get", "temp"}, "'get' needs a setting: dist, lot, lux, saved (not 'temp')"},
    {{"light", "on", "--bogus"}, "unknown option '--bogus'"},
    {{"light", "on", "set", "dist"}, "set dist: missing N"},
    {{"light", "on", "set", "dist", "256"}, "set dist: 256 is out of range (0 to 255)"},
    {{"light", "on", "set", "dist", "-1"}, "set dist: -1 is out of range (0 to 255)"},
    {{"light", "on", "set", "dist", "five"}, "set dist: 'five' is not a number"},
    {{"light", "on", "set", "dist", "99999999999999999999"},
     "set dist: 99999999999999999999 is out of range (0 to 255)"},
    {{"light", "on", "set", "lux", "-99999999999999999999"},
     "set lux: -99999999999999999999 is out of range (0 to 65535)"},
    {{"light", "on", "set", "dist", "5x"}, "set dist: '5x' is not a number"},
    {{"light", "on", "set", "lot", "65536"}, "set lot: 65536 is out of range (0 to 65535)"},
    {{"light", "on", "set", "lux", "70000"}, "set lux: 70000 is out of range (0 to 65535)"},
    {{"light", "on", "reg", "read", "0x100"}, "reg read: 0x100 is out of range (0 to 255)"},
    {{"light", "on", "reg", "write", "1", "256"}, "reg write: VALUE 256 is out of range (0 to 255)"},
    {{"light", "on", "at", "light", "on", "1", "2"}, "at light on: missing ADDR"},
    {{"light", "on", "at", "flash", "on", "1", "2", "2147483648"},
     "at flash on: ADDR 2147483648 is out of range (-2147483648 to 2147483647)"},
    {{"light", "on", "at", "send", ""}, "at send: TEXT is empty"},
    {{"light", "on", "at", "send", std::string(129, 'A')},
     "at send: TEXT is 129 bytes; one command takes at most 128 (a port that stalls may hold a write 100 ms a byte)"},
    {{"light", "on", "set", "dist", "5\x1b[2J"}, "set dist: '5\\x1B[2J' is not a number"},
    {{"-b", "fast", "light", "on"}, "'fast' is not a baud rate"},
    {{"light", "on", "-p"}, "-p needs PORT"},
    {{"light", "on", "--log"}, "--log needs FILE"},
    {{"--baud=", "light", "on"}, "'' is not a baud rate"},
    {{"--json=maybe", "light", "on"}, "--json is a switch: it takes no value (not 'maybe')"},
    {{}, "no command given"},
    {{"light", "on"}, "no port given", false},
    {{"-p", "", "light", "on"}, "-p: no port name given", false},
    {{"--port=", "light", "on"}, "-p: no port name given", false},
    {{"--simulate", "-p", "ttyUSB0", "light", "on"}, "-p and --simulate exclude each other", false},
};

// One simulator serves every usage case, so its log covers the whole loop.
TEST(Tandorctl, UsageErrorsExitTwoAndSendNothing) {
    SimulatorProcess sim;
    for (const UsageCase &c : kUsageCases) {
        const ProgramResult result = c.with_port ? tandorctl_on(sim, c.args) : tandorctl(c.args);
        EXPECT_TRUE(ran_as(result, 2, "", "tandorctl: " + c.reason)) << joined(c.args);
    }
    // Once a good command has gone through, it must be the only one logged.
    ASSERT_EQ(tandorctl_on(sim, {"radar", "off"}).exit_code, 0);
    ASSERT_TRUE(sim.wait_for_log("RX 55 5A 03 D1 00 83", kLogWaitMs));
    EXPECT_EQ(count_of(sim.wire_log(), " RX "), 1) << sim.wire_log();
}

// With --json a failure before any command ran is an object on stdout too.
TEST(Tandorctl, JsonGivesAnErrorObjectForEveryFailure) {
    // With --json the error object goes to stdout even when the failure comes before any command
    // (second case: --json after the command still counts); stderr must still begin with
    // "tandorctl: ".
    const struct {
        Args args;
        int exit_code;
        std::string out;
    } cases[] = {
        {{"--json", "-p", "/tmp/tandorctl-test-nope/tty", "get", "dist"},
         1,
         "{\"ok\":false,\"error\":\"cannot open port /tmp/tandorctl-test-nope/tty at 9600 baud: no such port\","
         "\"exit\":1}\n"},
        {{"-p", "/tmp/tandorctl-test-nope/tty", "set", "dist", "256", "--json"},
         2,
         "{\"ok\":false,\"error\":\"set dist: 256 is out of range (0 to 255)\",\"exit\":2}\n"},
        {{"--json", "get", "dist"},
         2,
         "{\"ok\":false,\"error\":\"no port given (-p PORT, or --simulate)\",\"exit\":2}\n"},
        {{"--json", "-p", "/tmp/tandorctl-test-nope/tty", "frob"},
         2,
         "{\"ok\":false,\"error\":\"unknown command 'frob'\",\"exit\":2}\n"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(ran_as(tandorctl(c.args), c.exit_code, c.out, "tandorctl: ")) << joined(c.args);
    }
}

// Without -p, --simulate starts its own controller; the set between the two gets shows the value
// changing from 8 to 3.
TEST(Tandorctl, SimulateStartsItsOwnController) {
    const ProgramResult result = tandorctl({"--simulate", "get", "dist", "set", "dist", "3", "get", "dist"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "8\n3\n");
}

// -v shows the wire as tandorctl sees it, not the simulator's log of it too.
TEST(Tandorctl, SimulateVerboseShowsOneViewOfTheWire) {
    // Exactly one TX of the request and one RX of the reply; the simulator's own log lines (its RX
    // of the request, its TX of the reply, START, STOP) must not appear as well.
    const ProgramResult result = tandorctl({"--simulate", "-v", "get", "dist"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(count_of(result.err, " TX 55 5A 02 03 B4\n"), 1) << result.err;
    EXPECT_EQ(count_of(result.err, " RX 55 A5 03 03 08 08\n"), 1) << result.err;
    for (const char *theirs : {" RX 55 5A 02 03 B4", " TX 55 A5", " START ", " STOP "}) {
        EXPECT_EQ(result.err.find(theirs), std::string::npos) << theirs << " in " << result.err;
    }
}

// Help goes to stdout with exit 0; each listed phrase, including every exit code's meaning line,
// is checked as a substring.
TEST(Tandorctl, HelpListsEveryCommand) {
    const ProgramResult result = tandorctl({"-h"});
    EXPECT_EQ(result.exit_code, 0);
    for (const char *words : {"get saved", "status", "reg write ADDR VALUE", "at sensor off AREA GROUP ADDR",
                              "at frame --raw", "at send TEXT", "--simulate", "--json"}) {
        EXPECT_NE(result.out.find(words), std::string::npos) << words;
    }
    // Each exit code with its meaning; 0 for an unacknowledged command says
    // only that the request was written (light on to a dead line exits 0).
    for (const char *meaning :
         {"  0  done. light, radar, save and clear are not acknowledged by the controller:",
          "     for them 0 means the request was written to the port, not that it took",
          "  1  the port could not be opened", "  2  usage error", "  3  the controller did not answer",
          "  4  the controller answered a text command", "  5  the controller's answer was damaged",
          "  6  a setting read back differs", "  7  a file could not be written"}) {
        EXPECT_NE(result.out.find(meaning), std::string::npos) << meaning;
    }
}

TEST(Tandorctl, VersionPrintsTheProductVersion) {
    const ProgramResult result = tandorctl({"--version"});
    EXPECT_EQ(result.exit_code, 0);
    // TANDOR_VERSION is joined to the literal at compile time, so it must expand to a string
    // literal.
    EXPECT_EQ(result.out, "tandorctl " TANDOR_VERSION "\n");
}

}  // namespace
