#include "text_reader.h"

#include <cstring>

#include "exchange.h"
#include "receive_loop.h"
#include "tandor.h"

namespace tandor {

namespace {

struct TextReader {
    bool bytes_came;
    bool complete;
};

bool status_arrived(ReceiveBuffer &buffer, void *context, int *result) {
    static_cast<TextReader *>(context)->bytes_came = true;
    const int status = match_status_word(buffer.bytes, buffer.held);
    if (status == kNoStatusWord) return false;
    static_cast<TextReader *>(context)->complete = true;
    *result = status;
    return true;
}

bool is_crlf(const uint8_t *at, int available) { return available >= 2 && at[0] == '\r' && at[1] == '\n'; }

}  // namespace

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
    ReceiveBuffer buffer;
    TextReader reader = {false, false};
    const int status = receive_reply(buffer, status_arrived, &reader);
    set_exchange_verdict(verdict_of(reader.complete, reader.bytes_came));
    if (!reader.complete) return 1;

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
