// Whole answers among received bytes, whoever they belong to: reply frames
// (55 A5 LEN CMD DATA CHK, checksum right) and status words of text answers.
// Bytes only: no I/O.
#pragma once

#include <cstdint>

namespace tandor {

struct FoundAnswer {
    int start;  // where its bytes begin
    int end;    // one past its last byte
    int kind;   // the frame's command code, or kTextAnswer
};

enum class Scan {
    found,    // *answer is the first whole answer
    partial,  // none yet; the bytes from *keep_from on may still become one
    nothing,  // none, and none can start within them
};

// The first whole answer, by where it begins.
Scan find_answer(const uint8_t *bytes, int count, FoundAnswer *answer, int *keep_from);

// The end of the first status word that lies whole within the bytes; 0 when
// none does.
int status_word_end(const uint8_t *bytes, int count);

}  // namespace tandor
