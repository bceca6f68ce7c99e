#include "port_win32_wait.h"

namespace tandor {

namespace {

// A reply that follows at once is caught by plain queries for this long
// first: the one-byte read would add its completion (about 0.5 ms under Wine)
// and a second read for the rest of the reply. Under Wine on a busy machine
// 97 to 99% of prompt replies were queued within 1 ms, 99% within 3 ms.
constexpr int64_t kSpinUs = 3000;

}  // namespace

bool open_input_wait(InputWait &wait) {
    wait = InputWait{};
    // Manual reset, as overlapped transfers require.
    wait.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return wait.overlapped.hEvent != nullptr;
}

void close_input_wait(InputWait &wait) {
    if (wait.overlapped.hEvent) CloseHandle(wait.overlapped.hEvent);
    wait.overlapped.hEvent = nullptr;
}

DWORD ms_until(int64_t deadline_us) {
    const int64_t left = deadline_us - monotonic_us();
    if (left <= 0) return 0;
    return left / 1000 >= INFINITE ? INFINITE - 1 : static_cast<DWORD>((left + 999) / 1000);
}

void start_reply_window(InputWait &wait) { wait.spin_until_us = monotonic_us() + kSpinUs; }

bool still_polling(const InputWait &wait) { return monotonic_us() < wait.spin_until_us; }

DWORD wait_for_input(HANDLE handle, InputWait &wait, int64_t deadline_us) {
    for (;;) {
        const DWORD left_ms = ms_until(deadline_us);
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
