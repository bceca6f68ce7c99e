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

namespace tandor {

struct InputWait {
    OVERLAPPED overlapped;  // never shared with the port's transfers
    LONGLONG ticks_per_ms;  // performance counter
    LONGLONG spin_until;
    LONGLONG deadline;
    uint8_t byte;     // where the waiting read puts its byte
    bool holds_byte;  // the wait took `byte` off the queue and nobody read it yet
};

// Creates the wait's event; false with the last error set.
bool open_input_wait(InputWait &wait);
void close_input_wait(InputWait &wait);

// A request went out: the queries for its reply poll first, for a while.
void start_reply_window(InputWait &wait);
// Whether the queries after the last request still only poll.
bool still_polling(const InputWait &wait);
// A wait for input: its deadline is timeout_us from now.
void start_input_wait(InputWait &wait, uint32_t timeout_us);
// Waits for input until the deadline. ERROR_SUCCESS when input came or the
// deadline passed (or the read was aborted), else the error that ended the
// wait. The read that it starts has ended when it returns.
DWORD wait_for_input(HANDLE handle, InputWait &wait);

}  // namespace tandor
