// tandorctl.exe's provisioning under Wine: apply on several COM ports at
// once (a thread per port in one process), and dump.
// scripts/test-windows maps a simulator of their own to each port used here:
//   TANDOR_COM_UNIT        an answering unit (COM14)
//   TANDOR_COM_LONG_UNIT   another one at 10 or above (COM15)
//   TANDOR_COM_MISSTORED   a unit that keeps distance 9 whatever it is sent
//   TANDOR_COM_UNMAPPED    a COM port that leads nowhere
//   TANDOR_NET_RAW_URL, TANDOR_NET_TELNET_URL   units behind ser2net
// What apply sends and checks is tested on Linux; these cases cover the
// Windows side: the output of several units, the exit codes, one process.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "test_text.h"
#include "wine_setup.h"

namespace {

using tandor::test::env;
using tandor::test::program_beside;

using tandor::test::command_line_of;
using tandor::test::count_of;
using tandor::test::ProgramResult;
using tandor::test::read_file;
using tandor::test::run_program;
using Args = std::vector<std::string>;

// Everything but comment lines: a dump names the port it came from.
std::string settings_of(const std::string &profile) {
    std::istringstream lines(profile);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("#", 0) != 0) out += line + "\n";
    return out;
}

// A scratch folder whose name has a space in it: the profile's path must
// reach tandorctl.exe as one argument.
class Scratch {
public:
    Scratch() {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(MAX_PATH + 1, temp);
        path_ = std::string(temp) + "tandorctl provision " + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Scratch() {
        for (auto name = made_.rbegin(); name != made_.rend(); ++name)
            if (!DeleteFileA(name->c_str())) RemoveDirectoryA(name->c_str());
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

// The simulators serve every test in turn: a saved flag left set by an
// earlier test would make a unit's save unverifiable.
void clear_saved_flag(const std::string &port) { run_program(program_beside(TANDORCTL_NAME), {"-p", port, "clear"}); }

struct Unit {
    const char *port;    // the environment variable naming it
    std::string result;  // what its result line holds after "PORT: "
};

struct ApplyCase {
    const char *name;
    Args options;  // before the ports
    std::vector<Unit> units;
    int exit_code;
};

// A failed unit is its result line alone: stderr stays empty.
const ApplyCase kApplyCases[] = {
    {"TwoUnitsAtOnce",
     {},
     {{"TANDOR_COM_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "},
      {"TANDOR_COM_LONG_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "}},
     0},
    {"MismatchExitsSix",
     {},
     {{"TANDOR_COM_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "},
      {"TANDOR_COM_MISSTORED", "FAILED (dist: sent 5, read back 9) "}},
     6},
    // The port that failed outranks the unit that did not keep its distance.
    {"PortThatFailedWins",
     {},
     {{"TANDOR_COM_MISSTORED", "FAILED (dist: sent 5, read back 9) "},
      {"TANDOR_COM_UNMAPPED", "FAILED (cannot open port "},
      {"TANDOR_COM_LONG_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "}},
     1},
    {"JsonObjectPerUnit",
     {"--json"},
     {{"TANDOR_COM_UNIT", "\"ok\":true,\"steps\":[{\"step\":\"set dist\",\"sent\":5,\"ok\":true},"},
      {"TANDOR_COM_LONG_UNIT", "\"ok\":true,\"steps\":[{\"step\":\"set dist\",\"sent\":5,\"ok\":true},"}},
     0},
};

void PrintTo(const ApplyCase &c, std::ostream *os) { *os << c.name; }

class Apply : public testing::TestWithParam<ApplyCase> {
protected:
    void SetUp() override {
        if (env("TANDOR_COM_UNIT").empty()) GTEST_SKIP() << "TANDOR_COM_UNIT not set: run scripts/test-windows";
    }
};

// One result line per unit in the order they finish, CR LF once each.
TEST_P(Apply, EachUnitHasOneResultLine) {
    const ApplyCase &c = GetParam();
    Scratch scratch;
    Args args = c.options;
    for (const Unit &unit : c.units) {
        clear_saved_flag(env(unit.port));
        args.insert(args.end(), {"-p", env(unit.port)});
    }
    args.insert(args.end(), {"apply", scratch.file("floor 2.profile", kProfile)});
    const ProgramResult result = run_program(program_beside(TANDORCTL_NAME), args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(count_of(result.out, "\r\n"), int(c.units.size())) << result.out;
    EXPECT_EQ(count_of(result.out, "\n"), int(c.units.size())) << result.out;
    EXPECT_EQ(result.out.find("\r\r"), std::string::npos) << result.out;
    for (const Unit &unit : c.units) {
        const std::string port = env(unit.port);
        const std::string line_start = c.options.empty() ? port + ": " : "\"port\":\"" + port + "\",";
        EXPECT_NE(result.out.find(line_start + unit.result), std::string::npos) << port << "\n" << result.out;
    }
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Wine, Apply, testing::ValuesIn(kApplyCases),
                         [](const testing::TestParamInfo<ApplyCase> &info) { return std::string(info.param.name); });

// Units behind ser2net, several at once as on COM ports. The profile holds
// the simulators' own values, which the network port tests expect to find.
TEST(ApplyNetwork, TwoUnitsBehindSer2netAtOnce) {
    const std::string raw = env("TANDOR_NET_RAW_URL"), telnet = env("TANDOR_NET_TELNET_URL");
    if (raw.empty() || telnet.empty()) GTEST_SKIP() << "TANDOR_NET_RAW_URL not set: run scripts/test-windows";
    Scratch scratch;
    const ProgramResult result =
        run_program(program_beside(TANDORCTL_NAME),
                    {"-p", raw, "-p", telnet, "apply",
                     scratch.file("defaults.profile", "format = tandor-profile 1\ndist = 8\nlot = 300\nlux = 3000\n")});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (const std::string &url : {raw, telnet})
        EXPECT_NE(result.out.find(url + ": OK (dist 8, lot 300, lux 3000) "), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

// Two spellings of one COM port would run two units against one device.
TEST(ApplyUsage, OnePortSpelledTwiceIsRefused) {
    Scratch scratch;
    const ProgramResult result = run_program(program_beside(TANDORCTL_NAME),
                                             {"-p", "COM5", "-p", "\\\\.\\com5", "apply", scratch.file("p", kProfile)});
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_NE(result.err.find("is named twice (-p COM5)"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

// dump's FILE: never the port being read, under any spelling; a path as long
// as a path may be still dumps (its temporary file's name is cut to fit).
TEST(Dump, RefusesThePortAndTakesTheLongestPath) {
    const std::string port = env("TANDOR_COM_UNIT");
    if (port.empty()) GTEST_SKIP() << "TANDOR_COM_UNIT not set: run scripts/test-windows";
    std::string lower = port;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // (COM10 and up are devices only in the \\.\ form; plain, a file of that name.)
    for (const std::string &file : {"\\\\.\\" + port, "\\\\.\\" + lower}) {
        SCOPED_TRACE(file);
        const ProgramResult dumped = run_program(program_beside(TANDORCTL_NAME), {"-p", port, "dump", file});
        EXPECT_EQ(dumped.exit_code, 7) << dumped.err;
        EXPECT_NE(dumped.err.find(": it is the controller's port, which -p names"), std::string::npos) << dumped.err;
    }
    Scratch scratch;
    const std::string folder = scratch.path("");
    const std::string longest = scratch.path(std::string(MAX_PATH - 1 - folder.size(), 'n'));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new file" : "file there already");
        const ProgramResult dumped = run_program(program_beside(TANDORCTL_NAME), {"-p", port, "dump", longest});
        EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
        EXPECT_NE(settings_of(read_file(longest)).find("format = tandor-profile 1\n"), std::string::npos);
    }
    DeleteFileA(longest.c_str());
}

// With --json a profile that cannot be read is the error object too.
TEST(ApplyUsage, JsonGivesTheErrorObjectForAMissingProfile) {
    Scratch scratch;
    const std::string missing = scratch.path("none.profile");
    const ProgramResult result =
        run_program(program_beside(TANDORCTL_NAME), {"--json", "-p", "COM5", "apply", missing});
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(result.out.rfind("{\"ok\":false,\"error\":\"cannot read profile ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("; nothing was sent\",\"exit\":2}"), std::string::npos) << result.out;
}

// What one unit was given reads back through dump, on stdout (CR LF lines)
// and into a file, which a second dump replaces.
TEST(Dump, ReadsBackWhatApplyWroteAndReplacesItsFile) {
    const std::string port = env("TANDOR_COM_UNIT");
    if (port.empty()) GTEST_SKIP() << "TANDOR_COM_UNIT not set: run scripts/test-windows";
    Scratch scratch;
    clear_saved_flag(port);
    const ProgramResult applied =
        run_program(program_beside(TANDORCTL_NAME), {"-p", port, "apply", scratch.file("floor.profile", kProfile)});
    ASSERT_EQ(applied.exit_code, 0) << applied.err;
    EXPECT_EQ(applied.out.rfind(port + ": OK (dist 5, lot 600, lux 1500, saved) ", 0), 0u) << applied.out;

    const ProgramResult shown = run_program(program_beside(TANDORCTL_NAME), {"-p", port, "dump"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out.rfind("# Tandor settings profile, read from " + port + "\r\n", 0), 0u) << shown.out;
    EXPECT_EQ(settings_of(shown.out),
              "format = tandor-profile 1\r\ndist = 5\r\nlot = 600\r\nlux = 1500\r\nsave = yes\r\n");

    const std::string file = scratch.path("dumped.profile");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new file" : "file there already");
        const ProgramResult dumped = run_program(program_beside(TANDORCTL_NAME), {"-p", port, "dump", file});
        EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
        EXPECT_EQ(dumped.out, "");
        EXPECT_EQ(dumped.err, "");
        EXPECT_EQ(settings_of(read_file(file)),
                  "format = tandor-profile 1\ndist = 5\nlot = 600\nlux = 1500\nsave = yes\n");
    }
}

// The tests run without a console, so a Ctrl-Break cannot go through one:
// it is delivered as Windows delivers it, by a thread started in the process
// at the system's console control routine.
bool send_ctrl_break(HANDLE process) {
    auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
    if (!routine) {
        ADD_FAILURE() << "no CtrlRoutine in kernelbase.dll";
        return false;
    }
    const HANDLE thread = CreateRemoteThread(process, nullptr, 0, routine,
                                             reinterpret_cast<void *>(std::uintptr_t(CTRL_BREAK_EVENT)), 0, nullptr);
    if (!thread) {
        ADD_FAILURE() << "CreateRemoteThread: error " << GetLastError();
        return false;
    }
    CloseHandle(thread);
    return true;
}

// The tandorctl.exe processes that `parent` started.
std::vector<DWORD> children_of(DWORD parent) {
    std::vector<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == parent) {
            if (_stricmp(entry.szExeFile, TANDORCTL_NAME) == 0) children.push_back(entry.th32ProcessID);
        }
    CloseHandle(snapshot);
    return children;
}

// tandorctl.exe in the background in a process group of its own, so that a
// Ctrl-Break reaches it alone; its output goes to files.
class Background {
public:
    Background(const Args &args, const std::string &out, const std::string &err) : out_(out), err_(err) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const HANDLE out_file = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                            CREATE_ALWAYS, 0, nullptr);
        const HANDLE err_file = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                            CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out_file;
        startup.hStdError = err_file;
        std::string command_line = command_line_of(program_beside(TANDORCTL_NAME), args);
        PROCESS_INFORMATION process{};
        if (out_file != INVALID_HANDLE_VALUE && err_file != INVALID_HANDLE_VALUE &&
            CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                           nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
            id_ = process.dwProcessId;
        }
        for (const HANDLE file : {out_file, err_file})
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    ~Background() {
        if (!process_) return;
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
    }
    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }

    bool wait_for(const std::string &needle, bool on_stderr = false) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((on_stderr ? err() : out()).find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Ctrl-Break, then its exit code (-1 when it did not end within the wait).
    int interrupt() { return send_ctrl_break(process_) ? wait_exit() : -1; }

    // Its exit code once it ends by itself (-1 when it did not within the wait).
    int wait_exit() {
        DWORD code = 0;
        if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_, &code)) return -1;
        CloseHandle(process_);
        process_ = nullptr;
        return int(code);
    }

    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    std::string out_;
    std::string err_;
};

// Four COM ports on threads of one tandorctl.exe: while the silent unit still
// waits for its acknowledgement, the other three have their results and no
// tandorctl.exe runs below it. The silent unit decides the exit code (3).
TEST(Apply, FourPortsInOneProcess) {
    const std::string silent = env("TANDOR_COM_SILENT_PORT");
    if (silent.empty()) GTEST_SKIP() << "TANDOR_COM_SILENT_PORT not set: run scripts/test-windows";
    const struct {
        const char *port;
        std::string result;
    } units[] = {{"TANDOR_COM_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "},
                 {"TANDOR_COM_LONG_UNIT", "OK (dist 5, lot 600, lux 1500, saved) "},
                 {"TANDOR_COM_MISSTORED", "FAILED (dist: sent 5, read back 9) "}};
    Scratch scratch;
    Args args;
    for (const auto &unit : units) {
        clear_saved_flag(env(unit.port));
        args.insert(args.end(), {"-p", env(unit.port)});
    }
    args.insert(args.end(), {"-p", silent, "apply", scratch.file("floor.profile", kProfile)});
    Background apply(args, scratch.path("out"), scratch.path("err"));
    ASSERT_TRUE(apply.started());
    for (const auto &unit : units)
        ASSERT_TRUE(apply.wait_for(env(unit.port) + ": " + unit.result)) << apply.out() << apply.err();
    EXPECT_EQ(children_of(apply.id()), std::vector<DWORD>{});
    EXPECT_EQ(apply.wait_exit(), 3) << apply.err();
    EXPECT_NE(apply.out().find(silent + ": FAILED (dist: the controller did not acknowledge 5) "), std::string::npos)
        << apply.out();
    EXPECT_EQ(count_of(apply.out(), "\r\n"), 4) << apply.out();
}

// The port named with -p is done at once, on a thread; Ctrl-Break ends the
// watch with its summary. The other ports that the system lists were there
// before the watch started and are left alone (COM1 is the machine's console).
TEST(Watch, AppliesToTheNamedPortAndEndsOnCtrlBreak) {
    const std::string port = env("TANDOR_COM_UNIT");
    if (port.empty()) GTEST_SKIP() << "TANDOR_COM_UNIT not set: run scripts/test-windows";
    Scratch scratch;
    clear_saved_flag(port);
    const std::string csv = scratch.path("results.csv");
    Background watch({"-p", port, "watch", "--apply", scratch.file("floor.profile", kProfile), "--log", csv},
                     scratch.path("out"), scratch.path("err"));
    ASSERT_TRUE(watch.started());
    ASSERT_TRUE(watch.wait_for(port + ": OK (dist 5, lot 600, lux 1500, saved) ")) << watch.out() << watch.err();
    EXPECT_EQ(watch.interrupt(), 0) << watch.err();
    const std::string out = watch.out();
    EXPECT_NE(out.find("watch ended: 1 unit, 1 OK, 0 failed\r\n"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "\r\n"), 2) << out;
    EXPECT_EQ(count_of(out, "\n"), 2) << out;
    const std::string log = read_file(csv);
    // A text file of Windows: CR LF lines, as RFC 4180 has them.
    EXPECT_EQ(log.rfind("timestamp,port,serial,result,detail,seconds\r\n", 0), 0u) << log;
    EXPECT_EQ(count_of(log, "\r\n"), 2) << log;
    EXPECT_NE(log.find("," + port + ",,OK,\"dist 5, lot 600, lux 1500, saved\","), std::string::npos) << log;
    // No spinner when stderr is not a console.
    EXPECT_EQ(watch.err().find("applying to"), std::string::npos) << watch.err();
    EXPECT_EQ(watch.err().find("\r\033"), std::string::npos) << watch.err();
}

// The unit under way (here waiting out a silent controller), a thread of the
// watch, ends its unit with its own result rather than being cut off by
// Ctrl-Break, while the watch waits for it.
TEST(Watch, UnitUnderWayOutlivesCtrlBreak) {
    const std::string port = env("TANDOR_COM_SILENT_PORT");
    if (port.empty()) GTEST_SKIP() << "TANDOR_COM_SILENT_PORT not set: run scripts/test-windows";
    Scratch scratch;
    Background watch({"-v", "-p", port, "watch", "--apply", scratch.file("floor.profile", kProfile)},
                     scratch.path("out"), scratch.path("err"));
    ASSERT_TRUE(watch.started());
    // With -v the unit's traces reach stderr: it has opened its port.
    ASSERT_TRUE(watch.wait_for("uart_open ok.", true)) << watch.err();
    EXPECT_EQ(children_of(watch.id()), std::vector<DWORD>{});
    EXPECT_EQ(watch.interrupt(), 3) << watch.err();
    const std::string out = watch.out();
    EXPECT_NE(out.find(port + ": FAILED (dist: the controller did not acknowledge 5) "), std::string::npos) << out;
    EXPECT_NE(out.find("watch ended: 1 unit, 0 OK, 1 failed\r\n"), std::string::npos) << out;
}

}  // namespace
