// The Win32 status query's wait for input. An empty status query after a
// request first spins a little, then sleeps in a one-byte overlapped read (its own
// record and event) until a byte arrives or the reader's deadline passes.
// A read is used because it waits for input both on Windows and under Wine,
// where WaitCommEvent on a pseudo-terminal returns after a few milliseconds
// whether or not a byte came. The byte that the read takes is held, and the
// port hands it out ahead of the driver's queue.
#pragma once

#include <windows.h>

#include <cstdint>

#include "monotonic_clock.h"

namespace tandor {

struct InputWait {
    OVERLAPPED overlapped;  // never shared with the port's transfers
    int64_t spin_until_us;  // on the library's clock, as every deadline
    uint8_t byte;           // where the waiting read puts its byte
    bool holds_byte;        // the wait took `byte` off the queue and nobody read it yet
};

// Creates the wait's event; false with the last error set.
bool open_input_wait(InputWait &wait);
void close_input_wait(InputWait &wait);

// Milliseconds until a deadline, rounded up; 0 once it has passed.
DWORD ms_until(int64_t deadline_us);

// A request went out: the queries for its reply poll first, for a while.
void start_reply_window(InputWait &wait);
// Whether the queries after the last request still only poll.
bool still_polling(const InputWait &wait);
// Waits for input until the deadline. ERROR_SUCCESS when input came or the
// deadline passed (or the read was aborted), else the error that ended the
// wait. The read that it starts has ended when it returns.
DWORD wait_for_input(HANDLE handle, InputWait &wait, int64_t deadline_us);

}  // namespace tandor
