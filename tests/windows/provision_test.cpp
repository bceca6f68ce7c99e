// tandorctl.exe's provisioning under Wine: apply on several COM ports at
// once (one child process per port, their result lines relayed), and dump.
// scripts/test-windows maps a simulator of their own to each port used here:
//   TANDOR_COM_UNIT        an answering unit (COM8)
//   TANDOR_COM_LONG_UNIT   another one at 10 or above (COM13)
//   TANDOR_COM_MISSTORED   a unit that keeps distance 9 whatever it is sent
//   TANDOR_COM_UNMAPPED    a COM port that leads nowhere
// What apply sends and checks is tested on Linux; these cases cover the
// Windows child processes: their command line, output pipe and exit codes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using tandor::test::ProgramResult;
using tandor::test::run_program;
using Args = std::vector<std::string>;

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The build puts the program beside this test.
std::string tandorctl_path() {
    char self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + TANDORCTL_NAME;
}

int count_of(const std::string &text, const std::string &needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything but comment lines: a dump names the port it came from.
std::string settings_of(const std::string &profile) {
    std::istringstream lines(profile);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("#", 0) != 0) out += line + "\n";
    return out;
}

// A scratch folder whose name has a space in it: the profile's path must
// reach each child as one argument.
class Scratch {
public:
    Scratch() {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(MAX_PATH + 1, temp);
        path_ = std::string(temp) + "tandorctl provision " + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Scratch() {
        for (const std::string &name : made_) DeleteFileA(name.c_str());
        RemoveDirectoryA(path_.c_str());
    }
    std::string file(const std::string &name, const std::string &text) {
        const std::string path = this->path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string path(const std::string &name) {
        made_.push_back(path_ + "\\" + name);
        return made_.back();
    }

private:
    std::string path_;
    std::vector<std::string> made_;
};

const std::string kProfile = "# floor 2\nformat = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n";

struct Unit {
    const char *port;    // the environment variable naming it
    std::string result;  // what its result line holds after "PORT: "
};

struct ApplyCase {
    const char *name;
    Args options;  // before the ports
    std::vector<Unit> units;
    int exit_code;
    std::string err;  // a part of stderr; empty: stderr stays empty
};

const ApplyCase kApplyCases[] = {
    {"TwoUnitsAtOnce", {},
     {{"TANDOR_COM_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "},
      {"TANDOR_COM_LONG_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "}},
     0, ""},
    {"MismatchExitsSix", {},
     {{"TANDOR_COM_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "},
      {"TANDOR_COM_MISSTORED", "FAILED (dist: sent 5, read back 9) "}},
     6, ": dist: sent 5, read back 9"},
    // The port that failed outranks the unit that did not keep its distance.
    {"PortThatFailedWins", {},
     {{"TANDOR_COM_MISSTORED", "FAILED (dist: sent 5, read back 9) "},
      {"TANDOR_COM_UNMAPPED", "FAILED (cannot open port "},
      {"TANDOR_COM_LONG_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "}},
     1, ": cannot open port "},
    {"JsonObjectPerUnit", {"--json"},
     {{"TANDOR_COM_UNIT", "\"ok\":true,\"steps\":[{\"step\":\"set dist\",\"sent\":5,\"ok\":true},"},
      {"TANDOR_COM_LONG_UNIT", "\"ok\":true,\"steps\":[{\"step\":\"set dist\",\"sent\":5,\"ok\":true},"}},
     0, ""},
};

void PrintTo(const ApplyCase &c, std::ostream *os) { *os << c.name; }

class Apply : public testing::TestWithParam<ApplyCase> {
protected:
    void SetUp() override {
        if (env("TANDOR_COM_UNIT").empty()) GTEST_SKIP() << "TANDOR_COM_UNIT not set: run scripts/test-windows";
    }
};

// One result line per unit in the order they finish, CR LF once each.
TEST_P(Apply, EachPortInAChildOfItsOwn) {
    const ApplyCase &c = GetParam();
    Scratch scratch;
    Args args = c.options;
    for (const Unit &unit : c.units) args.insert(args.end(), {"-p", env(unit.port)});
    args.insert(args.end(), {"apply", scratch.file("floor 2.profile", kProfile)});
    const ProgramResult result = run_program(tandorctl_path(), args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(count_of(result.out, "\r\n"), int(c.units.size())) << result.out;
    EXPECT_EQ(count_of(result.out, "\n"), int(c.units.size())) << result.out;
    EXPECT_EQ(result.out.find("\r\r"), std::string::npos) << result.out;
    for (const Unit &unit : c.units) {
        const std::string port = env(unit.port);
        const std::string line_start = c.options.empty() ? port + ": " : "\"port\":\"" + port + "\",";
        EXPECT_NE(result.out.find(line_start + unit.result), std::string::npos) << port << "\n" << result.out;
    }
    if (c.err.empty())
        EXPECT_EQ(result.err, "");
    else
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Wine, Apply, testing::ValuesIn(kApplyCases),
                         [](const testing::TestParamInfo<ApplyCase> &info) { return std::string(info.param.name); });

// What one unit was given reads back through dump, on stdout (CR LF lines)
// and into a file, which a second dump replaces.
TEST(Dump, ReadsBackWhatApplyWroteAndReplacesItsFile) {
    const std::string port = env("TANDOR_COM_UNIT");
    if (port.empty()) GTEST_SKIP() << "TANDOR_COM_UNIT not set: run scripts/test-windows";
    Scratch scratch;
    const ProgramResult applied =
        run_program(tandorctl_path(), {"-p", port, "apply", scratch.file("floor.profile", kProfile)});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.out.rfind(port + ": OK (dist 5, lot 600, lux 1500, saved) ", 0), 0u) << applied.out;

    const ProgramResult shown = run_program(tandorctl_path(), {"-p", port, "dump"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out.rfind("# Tandor settings profile, read from " + port + "\r\n", 0), 0u) << shown.out;
    EXPECT_EQ(settings_of(shown.out),
              "format = tandor-profile 1\r\ndist = 5\r\nlot = 600\r\nlux = 1500\r\nsave = yes\r\n");

    const std::string file = scratch.path("dumped.profile");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new file" : "file there already");
        const ProgramResult dumped = run_program(tandorctl_path(), {"-p", port, "dump", file});
        EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
        EXPECT_EQ(dumped.out, "");
        EXPECT_EQ(dumped.err, "");
        EXPECT_EQ(settings_of(read_file(file)),
                  "format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n");
    }
}

}  // namespace
