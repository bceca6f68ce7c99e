#include "port_win32_wait.h"

namespace tandor {

namespace {

// A reply that follows at once is caught by plain queries for this long
// first: the one-byte read would add its completion (about 0.5 ms under Wine)
// and a second read for the rest of the reply. Under Wine on a busy machine
// 97 to 99% of prompt replies were queued within 1 ms, 99% within 3 ms.
constexpr LONGLONG kSpinUs = 3000;

LONGLONG now_ticks() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

// Milliseconds until the deadline, rounded up; 0 once it has passed.
DWORD ms_until(const InputWait &wait, LONGLONG deadline) {
    const LONGLONG left = deadline - now_ticks();
    if (left <= 0) return 0;
    return static_cast<DWORD>((left + wait.ticks_per_ms - 1) / wait.ticks_per_ms);
}

}  // namespace

bool open_input_wait(InputWait &wait) {
    wait = InputWait{};
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    wait.ticks_per_ms = frequency.QuadPart / 1000 > 0 ? frequency.QuadPart / 1000 : 1;
    // Manual reset, as overlapped transfers require.
    wait.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return wait.overlapped.hEvent != nullptr;
}

void close_input_wait(InputWait &wait) {
    if (wait.overlapped.hEvent) CloseHandle(wait.overlapped.hEvent);
    wait.overlapped.hEvent = nullptr;
}

void start_reply_window(InputWait &wait) { wait.spin_until = now_ticks() + kSpinUs * wait.ticks_per_ms / 1000; }

bool still_polling(const InputWait &wait) { return now_ticks() < wait.spin_until; }

void start_input_wait(InputWait &wait, uint32_t timeout_us) {
    wait.deadline = now_ticks() + LONGLONG{timeout_us} * wait.ticks_per_ms / 1000;
}

DWORD wait_for_input(HANDLE handle, InputWait &wait) {
    for (;;) {
        const DWORD left_ms = ms_until(wait, wait.deadline);
        if (left_ms == 0) return ERROR_SUCCESS;
        DWORD got = 0;
        BOOL ok = ReadFile(handle, &wait.byte, 1, &got, &wait.overlapped);
        DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        const bool went_pending = !ok && error == ERROR_IO_PENDING;
        if (went_pending) {
            // The read's own time-outs end it after 600 ms without a byte;
            // the deadline may come first: cancel it, then collect its end
            // either way, so nothing is left running on the port.
            if (WaitForSingleObject(wait.overlapped.hEvent, left_ms) != WAIT_OBJECT_0) {
                CancelIoEx(handle, &wait.overlapped);
            }
            ok = GetOverlappedResult(handle, &wait.overlapped, &got, TRUE);
            error = ok ? ERROR_SUCCESS : GetLastError();
        }
        if (got > 0) {
            wait.holds_byte = true;
            return ERROR_SUCCESS;
        }
        // Aborted: by the cancel above, a purge or a device going away (the
        // next status query tells which).
        if (error == ERROR_OPERATION_ABORTED) return ERROR_SUCCESS;
        if (!ok) return error;
        // A read that ended at once with nothing does not wait: do not spin on it.
        if (!went_pending) return ERROR_SUCCESS;
    }
}

}  // namespace tandor
