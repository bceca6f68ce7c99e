/*
 * Collects host bytes in a fixed 256-byte buffer and keeps classifying the byte at its front:
 * kSync starts a frame, printable ASCII starts a text line, and anything else is garbage. Each
 * take_ method either reports one event to the sink and returns the number of bytes consumed, or
 * returns 0 to wait for more input. Consumed bytes are shifted out with memmove, and flush()
 * reports whatever is left as skipped.
 */
#include "request_parser.h"

#include "frame.h"

#include <cstring>

namespace sim {

namespace {

bool is_text(uint8_t c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

void RequestParser::feed(const uint8_t *data, size_t count, InputSink &sink) {
    while (count > 0) {
        // Input larger than the free room is copied in slices, and each slice is parsed before the
        // next one is copied.
        const size_t room = sizeof buffer_ - held_;
        const size_t take = count < room ? count : room;
        memcpy(buffer_ + held_, data, take);
        held_ += take;
        data += take;
        count -= take;
        for (;;) {
            if (held_ == 0) break;
            const uint8_t first = buffer_[0];
            const size_t used = first == kSync   ? take_frame(sink)
                                : is_text(first) ? take_text(sink)
                                                 : take_garbage(sink);
            // A result of 0 means the front needs more bytes, which come with a later feed() or
            // are dropped by flush().
            if (used == 0) break;
            held_ -= used;
            memmove(buffer_, buffer_ + used, held_);
        }
    }
}

void RequestParser::flush(InputSink &sink) {
    if (held_ > 0) skip(sink, held_, "incomplete");
    held_ = 0;
}

size_t RequestParser::skip(InputSink &sink, size_t count, const char *reason) {
    sink.on_input({InputEvent::Kind::skipped, buffer_, count, reason});
    return count;
}

size_t RequestParser::take_frame(InputSink &sink) {
    if (held_ < 2) return 0;
    // Only the sync byte is skipped, so a 0x55 in second place can still start a frame.
    if (buffer_[1] != kRequestDir) return skip(sink, 1, "no request header");
    if (held_ < 3) return 0;
    const uint8_t len = buffer_[2];
    if (len < kMinLen || len > kMaxRequestLen) return skip(sink, 3, "bad length");
    // LEN counts the bytes after itself, so adding the three header bytes gives the frame size;
    // for example, LEN 2 (CMD and CHK) makes a 5-byte frame.
    const size_t total = len + 3u;
    if (held_ < total) return 0;
    const bool good = checksum(buffer_, total - 1) == buffer_[total - 1];
    sink.on_input({good ? InputEvent::Kind::frame : InputEvent::Kind::bad_checksum, buffer_, total, nullptr});
    return total;
}

size_t RequestParser::take_text(InputSink &sink) {
    size_t end = 0;
    // The loop stops at the first non-printable byte (normally CR), at a request header, or one
    // byte past kMaxTextLine.
    for (; end < held_ && end <= kMaxTextLine && is_text(buffer_[end]); ++end) {
        // A 'U' inside a line is text unless a request header 55 5A starts there.
        if (buffer_[end] != kSync) continue;
        // A 'U' that is the last byte held could begin a header, so the parser waits for the next
        // byte.
        if (end + 1 == held_) return 0;
        if (buffer_[end + 1] == kRequestDir) break;
    }
    if (end > kMaxTextLine) return skip(sink, end, "text line too long");
    if (end == held_) return 0;
    // A line broken off by a header or by a control byte other than CR is skipped up to that byte,
    // which is then parsed afresh.
    if (buffer_[end] != '\r') return skip(sink, end, "broken text line");
    if (end + 1 == held_) return 0;
    // Only the text and its CR are skipped; the byte after the CR starts the next parse.
    if (buffer_[end + 1] != '\n') return skip(sink, end + 1, "broken text line");
    sink.on_input({InputEvent::Kind::text, buffer_, end + 2, nullptr});
    return end + 2;
}

size_t RequestParser::take_garbage(InputSink &sink) {
    size_t end = 1;
    while (end < held_ && buffer_[end] != kSync && !is_text(buffer_[end])) ++end;
    return skip(sink, end, "garbage");
}

}  // namespace sim
