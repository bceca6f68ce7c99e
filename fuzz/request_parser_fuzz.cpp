// controller-sim's request parser: a byte stream fed in chunks of chosen
// sizes, with idle gaps (flush) between some. Checked:
// - every event is well formed: a frame is 55 5A LEN CMD DATA CHK with LEN
//   2..13 and a right checksum (a wrong one makes it bad_checksum), a text
//   line is printable ASCII ending in CR LF, at most 128 + 2 bytes; skipped
//   bytes come with a reason;
// - the events' bytes, in order, are exactly the bytes fed: nothing lost,
//   doubled or reordered;
// - between two flushes the events do not depend on how the stream was cut
//   (but for where a run of garbage is split: it is skipped as it comes).
//
// Input: chunks, each a header byte (low six bits + 1: the chunk's length;
// bit 6: an idle gap before it) and its bytes.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "frame.h"
#include "request_parser.h"

namespace {

using sim::InputEvent;

struct Recorded {
    InputEvent::Kind kind;
    std::vector<uint8_t> bytes;
    std::string reason;
    bool operator==(const Recorded &other) const {
        return kind == other.kind && bytes == other.bytes && reason == other.reason;
    }
};

// Adjacent runs of garbage joined into one.
std::vector<Recorded> joined(const std::vector<Recorded> &events) {
    std::vector<Recorded> out;
    for (const Recorded &event : events) {
        if (!out.empty() && event.reason == "garbage" && out.back().reason == "garbage") {
            out.back().bytes.insert(out.back().bytes.end(), event.bytes.begin(), event.bytes.end());
        } else {
            out.push_back(event);
        }
    }
    return out;
}

bool printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

void check_event(const InputEvent &event) {
    FUZZ_CHECK(event.count > 0, "an empty event");
    const uint8_t *b = event.bytes;
    switch (event.kind) {
        case InputEvent::Kind::frame:
        case InputEvent::Kind::bad_checksum: {
            FUZZ_CHECK(event.count >= 5 && b[0] == 0x55 && b[1] == 0x5A, "a frame without its header");
            FUZZ_CHECK(b[2] >= 2 && b[2] <= 13 && event.count == b[2] + 3u, "LEN %u in %zu bytes", b[2], event.count);
            const bool good = sim::checksum(b, event.count - 1) == b[event.count - 1];
            FUZZ_CHECK(good == (event.kind == InputEvent::Kind::frame), "checksum %s, kind says otherwise",
                       good ? "right" : "wrong");
            break;
        }
        case InputEvent::Kind::text:
            FUZZ_CHECK(event.count >= 2 && event.count <= sim::RequestParser::kMaxTextLine + 2,
                       "a text line of %zu bytes", event.count);
            FUZZ_CHECK(b[event.count - 2] == '\r' && b[event.count - 1] == '\n', "a text line without CR LF");
            for (size_t i = 0; i + 2 < event.count; ++i) FUZZ_CHECK(printable(b[i]), "byte %02X in a text line", b[i]);
            FUZZ_CHECK(printable(b[0]), "a text line starting with %02X", b[0]);
            break;
        case InputEvent::Kind::skipped:
            FUZZ_CHECK(event.reason != nullptr && event.reason[0] != '\0', "bytes skipped without a reason");
            break;
    }
}

class Recorder : public sim::InputSink {
public:
    std::vector<Recorded> events;
    void on_input(const InputEvent &event) override {
        check_event(event);
        events.push_back({event.kind, std::vector<uint8_t>(event.bytes, event.bytes + event.count),
                          event.reason ? event.reason : ""});
    }
};

struct Segment {  // bytes between two idle gaps, as chunks
    std::vector<std::vector<uint8_t>> chunks;
};

std::vector<Recorded> feed_whole(const std::vector<Segment> &segments) {
    sim::RequestParser parser;
    Recorder sink;
    for (const Segment &segment : segments) {
        std::vector<uint8_t> all;
        for (const auto &chunk : segment.chunks) all.insert(all.end(), chunk.begin(), chunk.end());
        parser.feed(all.data(), all.size(), sink);
        parser.flush(sink);
    }
    return sink.events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<Segment> segments(1);
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < size;) {
        const uint8_t header = data[i++];
        const size_t length = (header & 0x3Fu) + 1u;
        const size_t take = length < size - i ? length : size - i;
        if (take == 0) break;
        if ((header & 0x40) && !segments.back().chunks.empty()) segments.emplace_back();
        segments.back().chunks.emplace_back(data + i, data + i + take);
        stream.insert(stream.end(), data + i, data + i + take);
        i += take;
    }

    sim::RequestParser parser;
    Recorder sink;
    for (const Segment &segment : segments) {
        for (const auto &chunk : segment.chunks) parser.feed(chunk.data(), chunk.size(), sink);
        parser.flush(sink);
        FUZZ_CHECK(!parser.pending(), "input held after a flush");
    }

    std::vector<uint8_t> seen;
    for (const Recorded &event : sink.events) seen.insert(seen.end(), event.bytes.begin(), event.bytes.end());
    FUZZ_CHECK(seen == stream, "the events carry %zu bytes of the %zu fed, or in another order", seen.size(),
               stream.size());
    FUZZ_CHECK(joined(sink.events) == joined(feed_whole(segments)), "the events depend on how the stream was cut");
    return 0;
}
