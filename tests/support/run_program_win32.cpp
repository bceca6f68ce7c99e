// run_program on Windows: the program's stdout and stderr on pipes, both
// drained while it runs, so that neither fills up and stalls it.
#include "run_program.h"

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace tandor::test {
namespace {

// Quotes an argument by the C runtime's splitting rules. Backslashes are literal except before a
// quote, so before a quote they are doubled plus one, and before the closing quote they are
// doubled. For example, a\"b becomes "a\\\"b", and an empty argument becomes "". Arguments without
// spaces, tabs or quotes pass unquoted.
std::string quoted(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + '"';
}

// Blocks until ReadFile fails or returns zero bytes, which happens once every write end is closed.
void drain(HANDLE pipe, std::string &sink) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink.append(buffer, n);
}

}  // namespace

// The path is quoted like any argument, and one space separates each part.
std::string command_line_of(const std::string &path, const std::vector<std::string> &args) {
    std::string line = quoted(path);
    for (const std::string &arg : args) line += ' ' + quoted(arg);
    return line;
}

// What the harness itself could not do, in err, so a failed start says why.
void harness_failure(ProgramResult &result, const char *step) {
    // The number is the thread's last Windows error, left by the failed call just before.
    result.err = std::string("run_program: ") + step + " failed, error " + std::to_string(GetLastError());
}

ProgramResult run_program(const std::string &path, const std::vector<std::string> &args) {
    ProgramResult result;
    // With bInheritHandle TRUE, all four pipe ends start out inheritable; the read ends are turned
    // back below.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read, &out_write, &inherited, 0)) {
        harness_failure(result, "CreatePipe");
        return result;
    }
    if (!CreatePipe(&err_read, &err_write, &inherited, 0)) {
        harness_failure(result, "CreatePipe");
        CloseHandle(out_read);
        CloseHandle(out_write);
        return result;
    }
    // Only the write ends go to the child, or the pipes never report their end.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The child shares the test's stdin; only its output is captured.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    std::string command_line = command_line_of(path, args);
    PROCESS_INFORMATION process{};
    // The TRUE for handle inheritance is what lets the child write to out_write and err_write. The
    // command line goes in as a writable buffer.
    const BOOL started = CreateProcessA(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    if (!started) harness_failure(result, ("CreateProcess of " + path).c_str());
    // The parent's write ends close whether or not the start worked, so each drain ends when the
    // child exits.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (started) {
        // stderr drains on a second thread while this one drains stdout, so the child never blocks
        // on a full pipe that nobody is reading.
        std::thread err_reader(drain, err_read, std::ref(result.err));
        drain(out_read, result.out);
        err_reader.join();
        // exit_code stays -1 if the wait or GetExitCodeProcess fails.
        DWORD code = 0;
        if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &code))
            result.exit_code = int(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
}

}  // namespace tandor::test
