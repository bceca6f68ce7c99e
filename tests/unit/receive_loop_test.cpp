/*
 * Tests poll_reply over MemoryPort, whose constructor installs it as the process port so
 * default_port() in receive_reply reaches it. Arrivals are scripted at chosen status queries, and
 * the completion test is called after each read with the bytes held so far. The tests cover the
 * 256-byte hold limit, pending reads that finish or hang, and a completion test that trims the
 * buffer before the next read appends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stdout_capture.h"
#include "memory_port.h"
#include "receive_loop.h"

namespace tandor::test {
namespace {

// Records every held count it is shown; complete once `needed` bytes are held.
struct Recorder {
    int needed;
    std::vector<int> held_seen;
};

// Sets 42 on every call, so a result of 42 shows the test was reached. On completion it marks
// every held byte as used.
Progress record(Port &, ReceiveBuffer &buffer, void *context, int *result) {
    auto &recorder = *static_cast<Recorder *>(context);
    recorder.held_seen.push_back(buffer.held);
    *result = 42;
    if (buffer.held < recorder.needed) return Progress::incomplete;
    buffer.used = buffer.held;
    return Progress::complete;
}

// The loop's result as a reader returns it: the test's, or 1 with the
// budget's trace.
int receive_reply(ReceiveBuffer &buffer, CompletionTest is_complete, void *reader) {
    int result = 0;
    Port &port = default_port();
    // When the loop runs out of budget, the result is budget_spent's 1 and the timeout trace
    // instead of the test's value.
    return poll_reply(port, buffer, is_complete, reader, &result) == Ending::budget ? budget_spent(port) : result;
}

struct LoopRun {
    int result;
    std::string trace;
};

LoopRun run(ReceiveBuffer &buffer, Recorder &recorder) {
    LoopRun out{};
    out.trace = printed_by([&] { out.result = receive_reply(buffer, record, &recorder); });
    return out;
}

std::vector<uint8_t> held_bytes(const ReceiveBuffer &buffer) {
    return std::vector<uint8_t>(buffer.bytes, buffer.bytes + buffer.held);
}

TEST(ReceiveLoop, SpendsExactlyTheBudgetWhenNothingArrives) {
    MemoryPort port;
    ReceiveBuffer buffer;
    Recorder recorder{1, {}};
    const LoopRun loop = run(buffer, recorder);
    EXPECT_EQ(loop.result, 1);
    EXPECT_EQ(loop.trace, kTimeoutTrace);
    EXPECT_EQ(port.status_queries, 16002);
    // No read takes place when the status queries never report bytes, so the test is never called.
    EXPECT_EQ(port.reads, 0);
    EXPECT_TRUE(recorder.held_seen.empty());
}

TEST(ReceiveLoop, AppendsPiecesAndAsksTheTestAfterEach) {
    MemoryPort port;
    // Arrivals at queries 3, 10 and 500 give one test call each (2, 5, 6 held). Query 500 is the
    // 501st, and the loop stops right after it.
    port.deliver({1, 2}, 3);
    port.deliver({3, 4, 5}, 10);
    port.deliver({6}, 500);
    ReceiveBuffer buffer;
    Recorder recorder{6, {}};
    const LoopRun loop = run(buffer, recorder);
    EXPECT_EQ(loop.result, 42);
    EXPECT_EQ(loop.trace, "");
    EXPECT_EQ(recorder.held_seen, (std::vector<int>{2, 5, 6}));
    EXPECT_EQ(held_bytes(buffer), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(port.status_queries, 501);
    EXPECT_EQ(port.reads, 3);
}

TEST(ReceiveLoop, HoldsAtMost256BytesAndLeavesTheRestQueued) {
    MemoryPort port;
    // 300 bytes arrive, 256 are held, and 300 - 256 = 44 stay queued.
    port.deliver(std::vector<uint8_t>(300, 0xEE));
    ReceiveBuffer buffer;
    Recorder recorder{1000, {}};
    const LoopRun loop = run(buffer, recorder);
    EXPECT_EQ(loop.result, 1);
    EXPECT_EQ(loop.trace, kTimeoutTrace);
    EXPECT_EQ(buffer.held, 256);
    EXPECT_EQ(recorder.held_seen, (std::vector<int>{256}));
    EXPECT_EQ(port.queued_bytes(), 44u);
    EXPECT_EQ(port.reads, 1);
}

TEST(ReceiveLoop, APendingReadThatFinishesCountsLikeAnyRead) {
    MemoryPort port;
    port.pend_read(0, true);
    port.deliver({9, 8, 7});
    ReceiveBuffer buffer;
    Recorder recorder{3, {}};
    const LoopRun loop = run(buffer, recorder);
    EXPECT_EQ(loop.result, 42);
    EXPECT_EQ(loop.trace, "");
    EXPECT_EQ(held_bytes(buffer), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(port.purges, 0);
}

TEST(ReceiveLoop, APendingReadThatHangsIsGivenUpWithBothQueues) {
    MemoryPort port;
    port.deliver({1, 2});
    // The hanging read's scribbles never count and {3, 4, 5} never reach the buffer. The purge
    // drops both queues, then {6, 7} at query 9 is appended after {1, 2}. The hanging read calls
    // no test, which leaves held_seen at {2, 4}.
    port.pend_read(1, false);  // the second read hangs and scribbles
    port.deliver({3, 4, 5}, 5);
    port.deliver({6, 7}, 9);
    ReceiveBuffer buffer;
    Recorder recorder{4, {}};
    const LoopRun loop = run(buffer, recorder);
    EXPECT_EQ(loop.trace, "uart_read_buf: wait io pending\r\n");
    EXPECT_EQ(port.purges, 1);
    EXPECT_EQ(loop.result, 42);
    EXPECT_EQ(held_bytes(buffer), (std::vector<uint8_t>{1, 2, 6, 7}));
    EXPECT_EQ(recorder.held_seen, (std::vector<int>{2, 4}));
}

// Drops the first byte once, as a reader that skips noise does.
Progress drop_first(Port &port, ReceiveBuffer &buffer, void *context, int *result) {
    auto &recorder = *static_cast<Recorder *>(context);
    if (recorder.held_seen.empty()) {
        std::memmove(buffer.bytes, buffer.bytes + 1, static_cast<size_t>(buffer.held - 1));
        --buffer.held;
    }
    return record(port, buffer, context, result);
}

TEST(ReceiveLoop, BytesGoRightBehindWhatTheTestKept) {
    MemoryPort port;
    // After the first byte is dropped, {1, 2} is held. The 3 at query 2 lands right behind it, so
    // the loop appends at held and not at the old end.
    port.deliver({0xAA, 1, 2});
    port.deliver({3}, 2);
    ReceiveBuffer buffer;
    Recorder recorder{3, {}};
    EXPECT_EQ(receive_reply(buffer, drop_first, &recorder), 42);
    EXPECT_EQ(held_bytes(buffer), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tandor::test
