// Answers to AT text commands: complete as soon as a status word has
// arrived; the first line may carry data.
#pragma once

#include <cstdint>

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

// Waits for an answer; its status, or 1 when the budget is spent. A first
// line without a status word goes to line_out with its length in line_len.
int read_text_reply(uint8_t *line_out, int *line_len);

}  // namespace tandor
