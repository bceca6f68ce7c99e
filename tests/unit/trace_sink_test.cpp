// Where the trace lines go (standard output, a callback, nowhere) and what
// the byte monitor sees of the wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memory_port.h"
#include "stdout_capture.h"
#include "tandor.h"

namespace tandor::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Collects what the sink receives and whether every length agreed with the text's own terminator.
struct SinkRecord {
    std::vector<std::string> lines;
    bool lengths_match = true;
};

void TANDOR_CALL record_line(const char *text, int length, void *context) {
    auto &record = *static_cast<SinkRecord *>(context);
    // The text must end in a NUL exactly at length, so callers may read it either way.
    record.lengths_match = record.lengths_match && std::string(text).size() == static_cast<size_t>(length);
    record.lines.emplace_back(text, static_cast<size_t>(length));
}

struct Chunk {
    int direction;
    Bytes bytes;
    int64_t timestamp_us;
};

// Copies each chunk with its direction and timestamp into the vector passed as context.
void TANDOR_CALL record_chunk(int direction, const uint8_t *bytes, int count, int64_t timestamp_us, void *context) {
    static_cast<std::vector<Chunk> *>(context)->push_back({direction, Bytes(bytes, bytes + count), timestamp_us});
}

// Every test leaves the library as it found it: traces to stdout, no monitor.
class TraceRouting : public ::testing::Test {
protected:
    // Routing and the monitor are library-wide settings, so leaving them changed would alter the
    // output of later tests.
    void TearDown() override {
        td_set_trace_sink(TD_TRACE_STDOUT, nullptr, nullptr);
        td_set_byte_monitor(nullptr, nullptr);
    }
};

TEST_F(TraceRouting, LinesGoWhereTheModeSays) {
    struct Case {
        const char *what;
        int mode;
        bool with_sink;
        int set_result;
        std::string on_stdout;
        std::vector<std::string> in_sink;
    };
    const std::string line = "tandor dll test ok: 7\r\n";
    // A refused setting answers -1 and leaves lines on standard output: callback mode without a
    // sink, or a mode outside the three known ones. In every case, td_dll_test still returns its
    // line's length.
    const Case cases[] = {
        {"standard output", TD_TRACE_STDOUT, false, 0, line, {}},
        {"callback", TD_TRACE_CALLBACK, true, 0, "", {line}},
        {"off", TD_TRACE_OFF, true, 0, "", {}},
        {"callback without a sink", TD_TRACE_CALLBACK, false, -1, line, {}},
        {"unknown mode", 3, true, -1, line, {}},
        {"negative mode", -1, true, -1, line, {}},
    };
    for (const Case &c : cases) {
        SinkRecord record;
        // Resets the routing before each case so that the previous case's mode cannot carry over.
        td_set_trace_sink(TD_TRACE_STDOUT, nullptr, nullptr);
        EXPECT_EQ(td_set_trace_sink(c.mode, c.with_sink ? record_line : nullptr, &record), c.set_result) << c.what;
        int result = 0;
        EXPECT_EQ(printed_by([&] { result = td_dll_test(7); }), c.on_stdout) << c.what;
        EXPECT_EQ(result, static_cast<int>(line.size())) << c.what;
        EXPECT_EQ(record.lines, c.in_sink) << c.what;
        EXPECT_TRUE(record.lengths_match) << c.what;
    }
}

// The same lines, with their own endings, as standard output would get them.
TEST_F(TraceRouting, SinkGetsEveryTraceOfAnExchange) {
    MemoryPort port;
    SinkRecord record;
    td_set_trace_sink(TD_TRACE_CALLBACK, record_line, &record);
    // With no answer queued, the timeout line goes to the sink and nothing reaches standard
    // output.
    EXPECT_EQ(printed_by([] { rc_lot_get(); }), "");
    EXPECT_EQ(record.lines, (std::vector<std::string>{kTimeoutTrace}));
    record.lines.clear();
    // The reply becomes readable at the next poll; the trace shows its data bytes 0x2C and 0x01 as
    // para1=44 and para2=1, and val=300 equals 1 * 256 + 44.
    port.deliver({0x55, 0xA5, 0x04, 0x07, 0x2C, 0x01, 0x30}, port.status_queries + 1);
    rc_lux_get();
    EXPECT_EQ(record.lines, (std::vector<std::string>{"rc_lux_get, para1=44, para2=1, val=300\r\n"}));
}

TEST_F(TraceRouting, LongLinesReachTheSinkCut) {
    MemoryPort port;
    SinkRecord record;
    td_set_trace_sink(TD_TRACE_CALLBACK, record_line, &record);
    // A 600-character name gives a call line longer than the sink takes; it arrives cut to 511
    // bytes, still starting with the call prefix and NUL-terminated at its length.
    td_uart_open(std::string(600, 'x').c_str(), 9600);
    ASSERT_FALSE(record.lines.empty());
    EXPECT_EQ(record.lines.front().size(), 511u);
    EXPECT_EQ(record.lines.front().rfind("[td_dll] td_uart_open: xxx", 0), 0u);
    EXPECT_TRUE(record.lengths_match);
}

TEST_F(TraceRouting, MonitorSeesEveryChunkInOrder) {
    MemoryPort port;
    std::vector<Chunk> chunks;
    EXPECT_EQ(td_set_byte_monitor(record_chunk, &chunks), 0);
    // The reply is split across polls 0 and 2, so the monitor sees the request going out and then
    // the two received pieces as separate chunks, with non-decreasing timestamps.
    port.deliver({0x55, 0xA5, 0x03}, 0);
    port.deliver({0x03, 0x08, 0xB0}, 2);
    printed_by([] { rc_dist_get(); });
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].direction, TD_DIRECTION_TX);
    EXPECT_EQ(chunks[0].bytes, (Bytes{0x55, 0x5A, 0x02, 0x03, 0xB4}));
    EXPECT_EQ(chunks[1].direction, TD_DIRECTION_RX);
    EXPECT_EQ(chunks[1].bytes, (Bytes{0x55, 0xA5, 0x03}));
    EXPECT_EQ(chunks[2].direction, TD_DIRECTION_RX);
    EXPECT_EQ(chunks[2].bytes, (Bytes{0x03, 0x08, 0xB0}));
    EXPECT_LE(chunks[0].timestamp_us, chunks[1].timestamp_us);
    EXPECT_LE(chunks[1].timestamp_us, chunks[2].timestamp_us);
}

TEST_F(TraceRouting, MonitorSeesOnlyBytesThatWentOut) {
    struct Case {
        const char *what;
        IoEnd write_end;
        std::vector<Bytes> chunks;
    };
    // The monitor reports only bytes the port accepted: the whole frame, its first byte when the
    // write was cut short, and nothing when it was refused.
    const Case cases[] = {
        {"written", IoEnd::done, {{0x55, 0x5A, 0x03, 0x0A, 0x01, 0xBD}}},
        {"cut short after one byte", IoEnd::unfinished, {{0x55}}},
        {"refused", IoEnd::failed, {}},
    };
    for (const Case &c : cases) {
        MemoryPort port;
        port.write_end = c.write_end;
        std::vector<Chunk> chunks;
        td_set_byte_monitor(record_chunk, &chunks);
        printed_by([] { rc_light_on(); });
        std::vector<Bytes> seen;
        for (const Chunk &chunk : chunks) seen.push_back(chunk.bytes);
        EXPECT_EQ(seen, c.chunks) << c.what;
    }
}

TEST_F(TraceRouting, MonitorOffAgain) {
    MemoryPort port;
    std::vector<Chunk> chunks;
    td_set_byte_monitor(record_chunk, &chunks);
    // A null callback turns the monitor off and answers 0, even with a context given.
    EXPECT_EQ(td_set_byte_monitor(nullptr, &chunks), 0);
    printed_by([] { rc_light_off(); });
    EXPECT_TRUE(chunks.empty());
}

}  // namespace
}  // namespace tandor::test
