// Children on Windows: Child.id holds the process handle, Child.output a C
// runtime descriptor of the reading end of an anonymous pipe. Anonymous
// pipes signal nothing a wait could include, so a wait sleeps on the process
// handles (and the Ctrl-C event) in short slices and reads what the pipes
// hold between them: a child can never stall on a full pipe for long.
#include "child_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "console_win32.h"

namespace tandorctl {
namespace {

constexpr DWORD kPipeSize = 64 * 1024;
constexpr DWORD kSliceMs = 50;

std::string last_error(const char *call) { return std::string(call) + ": " + system_error_text(GetLastError()); }

std::wstring own_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // cut short: a longer path
    }
}

// main() got its arguments in the ANSI code page; the child's runtime turns
// this command line back into that page.
std::wstring wide(const std::string &text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

// Windows hands a program one command line: quote each argument so that the
// C runtime splits it again into the same arguments.
std::wstring quoted(const std::wstring &arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L'"';
}

// Kills the children when the last handle to it closes, that is when this
// process ends however it ends: a lost parent leaves no unit half-done by an
// orphan nobody reports on. nullptr when the system gives none.
HANDLE children_job() {
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made) return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    return job;
}

HANDLE inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// Set in this program's environment for the children it starts. The console
// sends Ctrl-Break (and Ctrl-C) to every process on it whatever its group:
// a unit's process takes neither, so that an interrupted parent can let it
// finish its unit.
constexpr wchar_t kUnitProcess[] = L"TANDORCTL_UNIT_PROCESS";

BOOL WINAPI ignore_interrupt(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

const bool g_unit_process = [] {
    const bool unit = GetEnvironmentVariableW(kUnitProcess, nullptr, 0) > 0;
    if (unit) SetConsoleCtrlHandler(ignore_interrupt, TRUE);
    return unit;
}();

HANDLE process_of(const Child &child) { return reinterpret_cast<HANDLE>(child.id); }

HANDLE pipe_of(const Child &child) { return reinterpret_cast<HANDLE>(_get_osfhandle(child.output)); }

// Takes what the pipe holds now, without waiting. The child's stdout is in
// text mode: its CR LF line ends become the LF that the POSIX side sees, and
// the parent's own text-mode output puts the CR back.
void take_output(Child &child) {
    const HANDLE pipe = pipe_of(child);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0) return;
        for (DWORD i = 0; i < n; ++i) {
            if (buffer[i] == '\n' && !child.out.empty() && child.out.back() == '\r') child.out.pop_back();
            child.out += buffer[i];
        }
    }
}

// The process has ended: everything it wrote is in the pipe already.
void finish(Child &child) {
    take_output(child);
    _close(child.output);
    child.output = -1;
    child.running = false;
    DWORD status = 0;
    if (!GetExitCodeProcess(process_of(child), &status)) {
        child.code = ExitCode::port_failed;
        child.problem = last_error("GetExitCodeProcess");
    } else if (status > DWORD(ExitCode::mismatch)) {
        child.code = ExitCode::port_failed;
        char text[96];
        if (status >= 0xC0000000u)  // an exception nobody handled, or a kill
            std::snprintf(text, sizeof text, "tandorctl ended by exception 0x%08lX",
                          static_cast<unsigned long>(status));
        else
            std::snprintf(text, sizeof text, "tandorctl ended with status %lu", static_cast<unsigned long>(status));
        child.problem = text;
    } else {
        child.code = ExitCode(status);
    }
    // id keeps its value, as a pid does on POSIX: callers tell by it that the
    // child was started. The handle is not used again.
    CloseHandle(process_of(child));
}

}  // namespace

bool start_self(const std::vector<std::string> &args, bool pass_stderr, Child &child) {
    const std::wstring program = own_program();
    if (program.empty()) {
        child.problem = last_error("cannot find its own program: GetModuleFileName");
        return false;
    }
    SetEnvironmentVariableW(kUnitProcess, L"1");
    std::wstring command_line = quoted(program);
    for (const std::string &arg : args) command_line += L' ' + quoted(wide(arg));

    // Made not inheritable, and only the child's own copy of the writing end
    // is: a child started later must not hold an earlier one's pipe open.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, kPipeSize)) {
        child.problem = last_error("CreatePipe");
        return false;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherited, OPEN_EXISTING, 0, nullptr);
    const HANDLE child_out = inheritable_copy(write_end);
    CloseHandle(write_end);
    const HANDLE child_err = pass_stderr ? inheritable_copy(GetStdHandle(STD_ERROR_HANDLE)) : nullptr;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_device;
    startup.hStdOutput = child_out;
    startup.hStdError = child_err ? child_err : null_device;
    PROCESS_INFORMATION process{};
    // A new process group starts with Ctrl-C ignored; suspended until it is
    // in the job.
    const BOOL started =
        child_out && CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                    CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    const DWORD start_error = child_out ? GetLastError() : ERROR_INVALID_HANDLE;
    for (const HANDLE handle : {null_device, child_out, child_err}) {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
        CloseHandle(read_end);
        child.problem = "CreateProcess: " + system_error_text(start_error);
        return false;
    }
    if (const HANDLE job = children_job()) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    const int output = _open_osfhandle(reinterpret_cast<intptr_t>(read_end), _O_RDONLY | _O_BINARY);
    if (output < 0) {
        CloseHandle(read_end);
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        child.problem = "cannot read the child's output: out of descriptors";
        return false;
    }
    child.id = reinterpret_cast<std::intptr_t>(process.hProcess);
    child.output = output;
    child.running = true;
    return true;
}

int wait_for_child(const std::vector<Child *> &children, int timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(std::max(timeout_ms, 0));
    for (;;) {
        std::vector<HANDLE> handles;
        int ended = 0;
        for (Child *child : children) {
            if (!child->running) continue;
            take_output(*child);
            if (WaitForSingleObject(process_of(*child), 0) == WAIT_OBJECT_0) {
                finish(*child);
                ++ended;
            } else if (handles.size() + 1 < MAXIMUM_WAIT_OBJECTS) {
                handles.push_back(process_of(*child));  // beyond that: seen between slices
            }
        }
        if (ended > 0 || handles.empty()) return ended;
        DWORD slice = kSliceMs;
        if (timeout_ms >= 0) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return 0;
            slice = DWORD(std::min<ULONGLONG>(slice, deadline - now));
        }
        const HANDLE interrupt = interrupt_event();
        if (interrupt) handles.push_back(interrupt);
        const DWORD woken = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, slice);
        if (interrupt && woken == WAIT_OBJECT_0 + handles.size() - 1) return 0;
        if (woken == WAIT_FAILED) Sleep(slice);  // not expected; the slice still bounds the loop
    }
}

}  // namespace tandorctl
