#include "console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "console_win32.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace tandorctl {
namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;  // close, logoff: the default
    g_interrupted = true;
    return TRUE;
}

}  // namespace

std::string system_error_text(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string out;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
        out.assign(std::size_t(std::max(size, 0)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), size, nullptr, nullptr);
    }
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(code) : out;
}

void catch_interrupts() {
    // A program started in a new process group begins with Ctrl-C ignored;
    // like sigaction over SIG_IGN, the handler takes it over.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupted() { return g_interrupted; }

// The console's handler runs on a thread of its own: no unit's wait is cut short.
void leave_interrupts_to_other_threads() {}

bool stderr_is_terminal() {
    // The spinner redraws its line with an escape sequence: only a console
    // that takes those (Windows 10 and later) gets one.
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error == nullptr || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace tandorctl
