// The receive loop that every reply reader runs: poll the port a fixed
// number of times and ask the reader's completion test after each poll that
// brought bytes.
#pragma once

#include <cstdint>

namespace tandor {

constexpr int kReceiveBufferSize = 256;
constexpr int kPollBudget = 16002;
// How long a reader waits for an answer that does not come: an empty poll
// sleeps until input or this deadline instead of spinning; later polls only
// count what is there, so the budget still ends the reader.
constexpr uint32_t kReplyWaitMs = 1500;
// How long a read that the platform left pending may take to finish.
constexpr uint32_t kPendingReadWaitMs = 1000;
// Bytes that cannot become the answer are judged once the line has been
// quiet this long behind them, not after the whole reply time: long enough
// for a reply held back by a USB adapter's latency timer (16 ms) or a device
// server, short beside a person's patience.
constexpr uint32_t kJudgeQuietMs = 50;

struct ReceiveBuffer {
    uint8_t bytes[kReceiveBufferSize];
    int held;  // bytes stored from the front
    int used;  // the end of the answer, once a test found it complete
};

// What a completion test makes of the bytes held so far.
enum class Progress {
    incomplete,         // keep polling
    complete,           // the answer is whole: *result is the reader's result
    complete_if_quiet,  // nothing held can become the answer: *result stands
                        // once the line stays quiet for kJudgeQuietMs
};

// Drops the first count held bytes; later bytes go right behind the rest.
void drop_front(ReceiveBuffer &buffer, int count);

// A test may drop bytes from the front (lowering held), never add; a test
// that reports complete sets used.
using CompletionTest = Progress (*)(ReceiveBuffer &buffer, void *reader, int *result);

enum class Ending {
    complete,  // the test's result stands
    crowded,   // complete, but more came right behind the answer (dropped):
               // queued answers arriving together, one of them late
    budget,    // the budget was spent first
};

// Polls until the test reports the answer complete or the budget is spent.
// The echo of the request just written, arriving first, is skipped before
// the test sees anything. With confirm_quiet_ms, a complete answer stands
// only when nothing but line ends follows it for that long. Prints nothing.
Ending poll_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader, int *result,
                  uint32_t confirm_quiet_ms = 0);

// The budget's trace line; returns 1, the result of a reader that ran out.
int budget_spent();

// Reads count queued bytes and drops them, past the byte monitor. Prints
// nothing; a read that does not finish is given up with both queues.
void drain_input(uint32_t count);

// Drops input until none has come for quiet_ms since quiet_since_us (a
// monotonic time), or for limit_ms in all on a line that never falls quiet;
// true when anything was dropped.
bool drain_until_quiet(uint32_t quiet_ms, int64_t quiet_since_us, uint32_t limit_ms);

// The test's result once the answer is complete; 1 once the budget is spent,
// after the budget's trace line.
int receive_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader);

}  // namespace tandor
