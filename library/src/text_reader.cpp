#include "text_reader.h"

#include <cstring>

#include "exchange.h"
#include "receive_loop.h"
#include "tandor.h"

namespace tandor {

namespace {

struct TextReader {
    bool bytes_came;
    bool late_own_kind;     // an answer owed to an earlier command was skipped
    bool claimed_doubtful;  // a doubtful one among them
};

bool is_crlf(const uint8_t *at, int available) { return available >= 2 && at[0] == '\r' && at[1] == '\n'; }

// Where the earliest status word in the bytes ends; 0 when none is there.
int first_status_end(const uint8_t *bytes, int count) {
    int first_end = 0;
    for (const char *word : kStatusWords) {
        const int word_len = static_cast<int>(std::strlen(word));
        for (int at = 0; at + word_len <= count; ++at) {
            if (std::memcmp(bytes + at, word, static_cast<size_t>(word_len)) != 0) continue;
            if (first_end == 0 || at + word_len < first_end) first_end = at + word_len;
            break;
        }
    }
    return first_end;
}

Progress status_arrived(ReceiveBuffer &buffer, void *context, int *result) {
    TextReader &reader = *static_cast<TextReader *>(context);
    reader.bytes_came = true;
    for (;;) {
        const int status = match_status_word(buffer.bytes, buffer.held);
        if (status == kNoStatusWord) return Progress::incomplete;
        int end = first_status_end(buffer.bytes, buffer.held);
        const LateClaim claim = claim_late_answer(kTextAnswer);
        if (claim == LateClaim::none) {
            *result = status;
            buffer.used = end;
            return Progress::complete;
        }
        // An earlier command's answer, come late: gone with its line end.
        reader.late_own_kind = true;
        reader.claimed_doubtful = reader.claimed_doubtful || claim == LateClaim::doubtful;
        if (is_crlf(buffer.bytes + end, buffer.held - end)) end += 2;
        drop_front(buffer, end);
    }
}

// The status line that ends frame data, behind the data line's CR LF.
constexpr char kFrameDataEnd[] = "\r\n\r\nOK\r\n";
constexpr int kFrameDataEndLength = sizeof kFrameDataEnd - 1;
// The longest data line that fits into the receive buffer with its framing.
constexpr int kFrameDataLineLimit = kReceiveBufferSize - 2 - kFrameDataEndLength;

enum class LineMatch { incomplete, frame_data, status_line, rejected };

struct FrameDataReader {
    uint8_t *line_out;
    int *line_len;
    int min_length;
    bool bytes_came;
    bool skipped;  // bytes that were no answer came first
    FrameDataAnswer answer;
};

// What the bytes from a CR on are: the start of frame data, a status line
// of its own, or neither.
LineMatch match_line_at(const uint8_t *bytes, int count, const FrameDataReader &reader, int *line_length) {
    if (count < 2) return LineMatch::incomplete;
    if (bytes[1] != '\n') return LineMatch::rejected;
    const uint8_t *line = bytes + 2;
    const int available = count - 2;
    int length = 0;
    while (length < available && !is_crlf(line + length, available - length)) ++length;
    if (length == available) return length > kFrameDataLineLimit ? LineMatch::rejected : LineMatch::incomplete;
    *line_length = length;
    const int status = match_status_word(line, length);
    if (status != kNoStatusWord) {
        const bool alone = length == static_cast<int>(std::strlen(kStatusWords[status]));
        return alone ? LineMatch::status_line : LineMatch::rejected;
    }
    if (length < reader.min_length) return LineMatch::rejected;
    const int tail = available - length;
    const int compared = tail < kFrameDataEndLength ? tail : kFrameDataEndLength;
    if (std::memcmp(line + length, kFrameDataEnd, static_cast<size_t>(compared)) != 0) return LineMatch::rejected;
    return compared == kFrameDataEndLength ? LineMatch::frame_data : LineMatch::incomplete;
}

// Line ends alone are no answer, but no damage either.
bool only_line_ends(const uint8_t *bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') return false;
    }
    return true;
}

// Keeps only what may still become the answer, from its CR on.
Progress frame_data_arrived(ReceiveBuffer &buffer, void *context, int *result) {
    FrameDataReader &reader = *static_cast<FrameDataReader *>(context);
    reader.bytes_came = true;
    for (int start = 0; start < buffer.held; ++start) {
        if (buffer.bytes[start] != '\r') continue;
        int length = 0;
        switch (match_line_at(buffer.bytes + start, buffer.held - start, reader, &length)) {
            case LineMatch::rejected: continue;
            case LineMatch::incomplete:
                reader.skipped = reader.skipped || !only_line_ends(buffer.bytes, start);
                drop_front(buffer, start);
                return Progress::incomplete;
            case LineMatch::status_line:
                // The end of an answer; one whose data was not frame data is damaged.
                if (!reader.skipped && only_line_ends(buffer.bytes, start))
                    reader.answer = FrameDataAnswer::status_only;
                buffer.used = start + 2 + length + 2;
                break;
            case LineMatch::frame_data:
                reader.answer = FrameDataAnswer::frame_data;
                std::memcpy(reader.line_out, buffer.bytes + start + 2, static_cast<size_t>(length));
                *reader.line_len = length;
                buffer.used = start + 2 + length + kFrameDataEndLength;
                break;
        }
        *result = 0;
        return Progress::complete;
    }
    reader.skipped = reader.skipped || !only_line_ends(buffer.bytes, buffer.held);
    buffer.held = 0;
    return Progress::incomplete;
}

}  // namespace

FrameDataAnswer read_frame_data(uint8_t *line_out, int *line_len, int min_length) {
    expect_answer(kTextAnswer);
    ReceiveBuffer buffer;
    FrameDataReader reader = {line_out, line_len, min_length, false, false, FrameDataAnswer::none};
    int result = 0;
    const Ending ending = poll_reply(buffer, frame_data_arrived, &reader, &result, confirm_quiet_ms());
    if (ending == Ending::budget) budget_spent();
    if (ending == Ending::crowded) {
        // An answer that may be an earlier command's is none.
        set_unattributable_verdict(true);
        return FrameDataAnswer::none;
    }
    set_exchange_verdict(verdict_of(reader.answer != FrameDataAnswer::none, reader.bytes_came));
    return reader.answer;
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

int read_text_reply(uint8_t *line_out, int *line_len) {
    expect_answer(kTextAnswer);
    ReceiveBuffer buffer;
    TextReader reader = {false, false, false};
    int status = 0;
    const Ending ending = poll_reply(buffer, status_arrived, &reader, &status, confirm_quiet_ms());
    if (ending != Ending::complete) {
        // Only a late answer, or one crowded by others: it cannot be told
        // whose it is.
        if (ending == Ending::crowded || reader.late_own_kind) {
            set_unattributable_verdict(ending == Ending::crowded || reader.claimed_doubtful);
        } else {
            set_exchange_verdict(verdict_of(false, reader.bytes_came));
        }
        return ending == Ending::budget ? budget_spent() : 1;
    }
    set_exchange_verdict(TD_EXCHANGE_ANSWERED);

    // The first line follows at most one leading CR LF and ends before the next.
    const int start = is_crlf(buffer.bytes, buffer.held) ? 2 : 0;
    const uint8_t *line = buffer.bytes + start;
    const int available = buffer.held - start;
    int length = 0;
    while (length < available && !is_crlf(line + length, available - length)) ++length;

    if (line_len) *line_len = 0;
    if (match_status_word(line, length) == kNoStatusWord && line_out) {
        std::memcpy(line_out, line, static_cast<size_t>(length));
        if (line_len) *line_len = length;
    }
    return status;
}

}  // namespace tandor
