// Answers to AT text commands: complete as soon as a status word has
// arrived; the first line may carry data.
#pragma once

#include <cstdint>

#include "port_object.h"
#include "tandor.h"

namespace tandor {

// Status words; a word's index is the status code it stands for.
constexpr const char *kStatusWords[] = TD_AT_STATUS_WORDS;
static_assert(sizeof kStatusWords / sizeof kStatusWords[0] == TD_AT_STATUS_COUNT, "one word per status");
constexpr int kStatusOk = TD_AT_OK;
constexpr int kNoStatusWord = 255;
// Longest first line a reader delivers; callers' line buffers hold this much.
constexpr int kLineCapacity = TD_TEXT_LINE_CAPACITY;

// The lowest status code whose word lies whole within the first reply_len
// bytes (anywhere, also inside other text), or kNoStatusWord.
int match_status_word(const uint8_t *reply, int reply_len);

// Settles the line, writes a command and expects a text answer; the bytes
// written, 0 when the write failed.
int send_command(Port &port, const uint8_t *bytes, int count);

// Waits for the answer to the text command written last; its status, or 1
// when the budget is spent. A first line without a status word goes to
// line_out with its length in line_len.
int read_text_reply(Port &port, uint8_t *line_out, int *line_len);

// What the controller answered to a request for frame data.
enum class FrameDataAnswer {
    frame_data,   // CR LF, the data line, CR LF, CR LF "OK" CR LF
    status_only,  // a status line of its own, CR LF word CR LF, and nothing before it
    none,         // no answer, or a damaged one (the verdict tells which)
};

// Waits for frame data: a line of min_length bytes or more, holding neither
// CR LF nor a status word, framed by CR LF and followed by the status line
// "OK". Whatever comes ahead of it within the answer is skipped. The line
// goes to line_out (kLineCapacity bytes), its length to *line_len. Prints
// only the budget's trace; sets the verdict.
FrameDataAnswer read_frame_data(Port &port, uint8_t *line_out, int *line_len, int min_length);

}  // namespace tandor
