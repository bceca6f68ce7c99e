#include "text_reader.h"

#include <cstring>

#include "answer_scan.h"
#include "exchange.h"
#include "receive_loop.h"
#include "serial_port.h"
#include "tandor.h"
#include "trace.h"

namespace tandor {

namespace {

bool is_crlf(const uint8_t *at, int available) { return available >= 2 && at[0] == '\r' && at[1] == '\n'; }

// Line ends alone are no answer, but no damage either.
bool only_line_ends(const uint8_t *bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') return false;
    }
    return true;
}

// What a text answer's first line is: what follows at most one leading
// CR LF and ends before the next.
struct LineSpan {
    int start;
    int length;
};

LineSpan first_line(const uint8_t *bytes, int count) {
    const int start = is_crlf(bytes, count) ? 2 : 0;
    int length = 0;
    while (start + length < count && !is_crlf(bytes + start + length, count - start - length)) ++length;
    return {start, length};
}

// The answer that is this command's: what it does with the answer's bytes
// (those up to the end of its status word, of held bytes in all), and its
// result.
using TakeAnswer = int (*)(const uint8_t *answer, int length, int held, void *taker);

struct TextReader {
    TakeAnswer take;
    void *taker;
    bool bytes_came;  // other than earlier commands' answers
    bool late;        // an earlier command's answer came after the reply wait
    bool late_text;   // an earlier command's answer came: it may have been this one's
};

Progress status_arrived(Port &port, ReceiveBuffer &buffer, void *context, int *result) {
    TextReader &reader = *static_cast<TextReader *>(context);
    for (;;) {
        if (!only_line_ends(buffer.bytes, buffer.held)) reader.bytes_came = true;
        const int end = status_word_end(buffer.bytes, buffer.held);
        if (end == 0) {
            // A flood ahead of the answer: only its latest bytes can still
            // belong to it.
            if (buffer.held == kReceiveBufferSize) drop_front(buffer, kReceiveBufferSize / 2);
            return Progress::incomplete;
        }
        port.line.text_tail_due = true;
        const Attribution attribution = ledger_attribute(port.ledger, kTextAnswer, monotonic_us());
        if (attribution.claim == Claim::own) {
            *result = reader.take(buffer.bytes, end, buffer.held, reader.taker);
            buffer.used = end;
            return Progress::complete;
        }
        // An earlier command's answer, come late: gone with its line end.
        reader.late_text = true;
        reader.late = reader.late || attribution.lateness_us > int64_t{kReplyWaitMs} * 1000;
        reader.bytes_came = false;
        const int tail = is_crlf(buffer.bytes + end, buffer.held - end) ? 2 : 0;
        if (tail > 0) port.line.text_tail_due = false;
        drop_front(buffer, end + tail);
    }
}

Reason reason_without_answer(const TextReader &reader) {
    if (reader.late_text) return reader.bytes_came ? Reason::unattributable : Reason::late_answers;
    return reader.bytes_came ? Reason::damaged : Reason::no_answer;
}

// Reads the answer to the command written last through take; the ending,
// with the verdict set (answered once an answer came: take judges it).
Ending read_answer(Port &port, TextReader &reader, int *result) {
    ReceiveBuffer buffer;
    const Ending ending = poll_reply(port, buffer, status_arrived, &reader, result);
    switch (ending) {
        case Ending::complete: end_exchange(port, Reason::answered); break;
        case Ending::crowded:
            expect_answer(port, kTextAnswer);
            end_exchange(port, Reason::unattributable);
            break;
        case Ending::budget: end_exchange(port, reason_without_answer(reader)); break;
    }
    return ending;
}

struct LineOut {
    uint8_t *line_out;
    int *line_len;
};

// The status (the lowest code whose word stands in the bytes held), and a
// first line that is no status line to line_out.
int take_status(const uint8_t *answer, int length, int held, void *context) {
    const LineOut &out = *static_cast<LineOut *>(context);
    const LineSpan line = first_line(answer, length);
    if (out.line_len) *out.line_len = 0;
    if (match_status_word(answer + line.start, line.length) == kNoStatusWord && out.line_out) {
        std::memcpy(out.line_out, answer + line.start, static_cast<size_t>(line.length));
        if (out.line_len) *out.line_len = line.length;
    }
    return match_status_word(answer, held);
}

// The line of frame data: "\r\n" LINE "\r\n\r\nOK" closes the answer.
constexpr char kFrameDataEnd[] = "\r\n\r\nOK";
constexpr int kFrameDataEndLength = sizeof kFrameDataEnd - 1;

struct FrameDataOut {
    uint8_t *line_out;
    int *line_len;
    int min_length;
    FrameDataAnswer answer;
};

int take_frame_data(const uint8_t *answer, int length, int, void *context) {
    FrameDataOut &out = *static_cast<FrameDataOut *>(context);
    out.answer = FrameDataAnswer::none;
    const int word_end = length;
    // A status line of its own, with nothing but line ends before it.
    for (int code = 0; code < TD_AT_STATUS_COUNT; ++code) {
        const int word_length = static_cast<int>(std::strlen(kStatusWords[code]));
        const int word_start = word_end - word_length;
        if (word_start < 2 || std::memcmp(answer + word_start, kStatusWords[code], static_cast<size_t>(word_length)))
            continue;
        if (only_line_ends(answer, word_start) && is_crlf(answer + word_start - 2, 2))
            out.answer = FrameDataAnswer::status_only;
    }
    if (length < kFrameDataEndLength ||
        std::memcmp(answer + length - kFrameDataEndLength, kFrameDataEnd, kFrameDataEndLength) != 0)
        return 0;
    // The data line starts behind the last CR LF ahead of its end.
    const int line_end = length - kFrameDataEndLength;
    int line_start = line_end;
    while (line_start > 0 && !(line_start >= 2 && is_crlf(answer + line_start - 2, 2))) --line_start;
    const int line_length = line_end - line_start;
    if (line_start < 2 || line_length < out.min_length || line_length > kLineCapacity) return 0;
    std::memcpy(out.line_out, answer + line_start, static_cast<size_t>(line_length));
    *out.line_len = line_length;
    out.answer = FrameDataAnswer::frame_data;
    return 0;
}

}  // namespace

int send_command(Port &port, const uint8_t *bytes, int count) {
    settle_line(port, kTextAnswer);
    const int written = send_bytes(port, bytes, count);
    expect_answer(port, kTextAnswer);
    return written;
}

FrameDataAnswer read_frame_data(Port &port, uint8_t *line_out, int *line_len, int min_length) {
    FrameDataOut out = {line_out, line_len, min_length, FrameDataAnswer::none};
    TextReader reader = {take_frame_data, &out, false, false, false};
    int result = 0;
    const Ending ending = read_answer(port, reader, &result);
    if (ending == Ending::budget) budget_spent(port);
    if (ending != Ending::complete) return FrameDataAnswer::none;
    // An answer that is not frame data is a damaged one.
    if (out.answer == FrameDataAnswer::none) end_exchange(port, Reason::damaged);
    return out.answer;
}

int match_status_word(const uint8_t *reply, int reply_len) {
    if (reply == nullptr || reply_len <= 0) return kNoStatusWord;
    for (int code = 0; code < static_cast<int>(sizeof kStatusWords / sizeof kStatusWords[0]); ++code) {
        const char *word = kStatusWords[code];
        const int word_len = static_cast<int>(std::strlen(word));
        for (int at = 0; at + word_len <= reply_len; ++at) {
            if (std::memcmp(reply + at, word, static_cast<size_t>(word_len)) == 0) return code;
        }
    }
    return kNoStatusWord;
}

int read_text_reply(Port &port, uint8_t *line_out, int *line_len) {
    LineOut out = {line_out, line_len};
    TextReader reader = {take_status, &out, false, false, false};
    int status = 0;
    const Ending ending = read_answer(port, reader, &status);
    if (ending == Ending::budget) return budget_spent(port);
    return ending == Ending::complete ? status : 1;
}

}  // namespace tandor
