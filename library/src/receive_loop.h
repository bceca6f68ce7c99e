// The receive loop that every reply reader runs: poll the port a fixed
// number of times and ask the reader's completion test after each poll that
// brought bytes.
#pragma once

#include <cstdint>

namespace tandor {

constexpr int kReceiveBufferSize = 256;
constexpr int kPollBudget = 16002;
// How long a read that the platform left pending may take to finish.
constexpr uint32_t kPendingReadWaitMs = 1000;

struct ReceiveBuffer {
    uint8_t bytes[kReceiveBufferSize];
    int held;  // bytes stored from the front
};

// Answers whether the reply is complete and, when it is, stores the reader's
// result. A test may drop bytes from the front (lowering held), never add.
using CompletionTest = bool (*)(ReceiveBuffer &buffer, void *reader, int *result);

// Polls until the test reports the reply complete (true, with the test's
// result in *result) or the budget is spent (false). Prints nothing.
bool poll_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader, int *result);

// The budget's trace line; returns 1, the result of a reader that ran out.
int budget_spent();

// Reads count queued bytes and drops them, past the byte monitor. Prints
// nothing; a read that does not finish is given up with both queues.
void drain_input(uint32_t count);

// The test's result once the reply is complete; 1 once the budget is spent,
// after the budget's trace line.
int receive_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader);

}  // namespace tandor
