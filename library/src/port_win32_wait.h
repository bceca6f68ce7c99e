// The Win32 status query's wait for input. A reader's empty status query
// first spins a little, then sleeps in a one-byte overlapped read (its own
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

// A reader's first poll: its spin window and its deadline start now.
void start_reply_wait(InputWait &wait);
// A wait for input of its own, outside a reader: its deadline starts now.
void start_input_wait(InputWait &wait, uint32_t timeout_ms);
// Whether an empty query waits now: past the spin window, before the deadline.
bool wait_is_due(const InputWait &wait);
// Waits for input until the deadline. ERROR_SUCCESS when input came or the
// deadline passed (or the read was aborted), else the error that ended the
// wait. The read that it starts has ended when it returns.
DWORD wait_for_input(HANDLE handle, InputWait &wait);

}  // namespace tandor
