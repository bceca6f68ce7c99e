// The receive loop that every reply reader runs: poll the port a fixed
// number of times, the reply wait's deadline bounding the idle waits, and
// ask the reader's completion test after each poll that brought bytes.
#pragma once

#include <cstdint>

#include "port_object.h"

namespace tandor {

constexpr int kReceiveBufferSize = 256;
constexpr int kPollBudget = 16002;
// How long a read of the bytes that the status query reported may take; one
// still running then is given up with both queues.
constexpr int64_t kReadWaitUs = 1000 * 1000;
// On a suspect line an answer stands only when no other answer follows it
// this soon: answers queued by a stalled link arrive together, within a few
// milliseconds, and one of them is late.
constexpr uint32_t kAloneQuietMs = 100;

struct ReceiveBuffer {
    uint8_t bytes[kReceiveBufferSize];
    int held;  // bytes stored from the front
    int used;  // the end of the answer, once a test found it complete
};

// What a completion test makes of the bytes held so far.
enum class Progress {
    incomplete,  // keep polling
    complete,    // the answer is whole: *result is the reader's result
};

// Removes count held bytes from start on; later bytes go right behind the rest.
void remove_held(ReceiveBuffer &buffer, int start, int count);
// Drops the first count held bytes.
inline void drop_front(ReceiveBuffer &buffer, int count) { remove_held(buffer, 0, count); }

// A test may drop bytes from the front (lowering held), never add; a test
// that reports complete sets used.
using CompletionTest = Progress (*)(Port &port, ReceiveBuffer &buffer, void *reader, int *result);

enum class Ending {
    complete,  // the test's result stands
    crowded,   // complete, but another answer came right behind it
    budget,    // the budget was spent first
};

// Polls until the test reports the answer complete or the budget is spent,
// waiting for input no longer than the reply wait after the request. The
// echo of the request just written, arriving first, and the line end of an
// earlier text answer are skipped before the test sees anything. On a
// suspect line a complete answer stands only when no other answer follows
// within kAloneQuietMs. Whole answers behind the one taken go to the
// ledger. Prints nothing.
Ending poll_reply(Port &port, ReceiveBuffer &buffer, CompletionTest is_complete, void *reader, int *result);

// The budget's trace line; returns 1, the result of a reader that ran out.
int budget_spent(Port &port);

// Reads what is waiting, up to the room in buffer, without waiting for
// more; the bytes moved.
uint32_t read_waiting(Port &port, ReceiveBuffer &buffer);

// Hands the whole answers held to the ledger, oldest first, and keeps only
// what may still become one.
void attribute_held(Port &port, ReceiveBuffer &buffer);

}  // namespace tandor
