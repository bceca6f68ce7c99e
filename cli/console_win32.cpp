#include "console.h"

#include <windows.h>

#include <atomic>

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
    SetEvent(interrupt_event());
    return TRUE;
}

}  // namespace

HANDLE interrupt_event() {
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

void catch_interrupts() {
    interrupt_event();  // made before the handler can need it
    // A program started in a new process group begins with Ctrl-C ignored;
    // like sigaction over SIG_IGN, the handler takes it over.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupted() { return g_interrupted; }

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
