// An answer from the controller as the fuzzer shapes it: cut into pieces
// that arrive at chosen polls, optionally behind bytes that were already
// queued before the request, and with one read that hangs past its
// deadline and is given up. ReplyPort plays it on the tests'
// in-memory port; receive_model() is the reference for what a reader's
// completion test sees, poll by poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "memory_port.h"

namespace tandor::fuzz {

// The reader's receive buffer.
constexpr size_t kModelBufferSize = 256;

struct Piece {
    int at_poll;  // status queries after the request was written (0: the first)
    std::vector<uint8_t> bytes;
};

struct ReplyScript {
    std::vector<uint8_t> stale;  // queued before the request is written
    std::vector<Piece> pieces;   // in order of arrival
    int pending_read = -1;       // this read (0: the first) hangs and is given up
};

// Pieces are as long and as far apart as their header byte says: the low
// four bits + 1 bytes, arriving the high four bits polls after the piece
// before. Arrivals stop at kLastArrival, well inside the poll budget.
constexpr int kLastArrival = 4000;
void read_pieces(const uint8_t *data, size_t size, ReplyScript &script);

// The pieces, concatenated: every byte the reply brings.
std::vector<uint8_t> reply_bytes(const ReplyScript &script);

// Installs the in-memory port, open, with the script's stale bytes queued;
// the pieces arrive counted from the last write (or from construction).
class ReplyPort {
public:
    explicit ReplyPort(const ReplyScript &script);
    ~ReplyPort();
    ReplyPort(const ReplyPort &) = delete;
    ReplyPort &operator=(const ReplyPort &) = delete;

    const std::vector<uint8_t> &written() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The receive loop's reference: the polls of one reader over the script,
// each poll taking what is queued up to the room left in a 256-byte buffer.
// After a poll that brought bytes, test(held) decides: true ends the reader
// (the result is the test's), false goes on. It may drop bytes from the
// front of held. The echo of the request, arriving first, is dropped before
// the test sees anything. Returns false when the poll budget is spent.
using ModelTest = std::function<bool(std::vector<uint8_t> &held)>;
bool receive_model(const ReplyScript &script, const ModelTest &test, const std::vector<uint8_t> &echo = {});

}  // namespace tandor::fuzz
