/*
 * Runs a fake controller on a pseudo-terminal. A background thread reads requests from the master
 * side, splits them into binary frames and AT lines, and asks the test's script how to treat each
 * one. take() records every request in seen_, builds an answer whose value comes from the
 * request's number, and schedules it with any junk, pieces, duplicates or holds. run() feeds
 * take() and writes the outgoing queue as entries come due. mutex_ guards seen_, outgoing_ and
 * held_ against seen() from the test thread, and the atomics let the test set junk and silence
 * without the lock.
 */
#include "scripted_controller.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tandor::test {

namespace {

// The steady clock never jumps with wall-clock changes, so scheduled times stay in order.
int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Lays out 55 A5 LEN CMD DATA SUM, where LEN counts the command, the data and the sum byte, and
// SUM is the low byte of the sum of everything before it. For example, frame(0x01, {0x11}) gives
// 55 A5 03 01 11 0F, since 0x55+0xA5+0x03+0x01+0x11 = 0x10F.
std::vector<uint8_t> frame(uint8_t cmd, std::vector<uint8_t> data) {
    std::vector<uint8_t> bytes = {0x55, 0xA5, static_cast<uint8_t>(data.size() + 2), cmd};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t byte : bytes) sum += byte;
    bytes.push_back(static_cast<uint8_t>(sum));
    return bytes;
}

std::vector<uint8_t> text(const std::string &words) { return std::vector<uint8_t>(words.begin(), words.end()); }

// Bytes that can start neither a frame nor a status word.
std::vector<uint8_t> junk(int count) {
    std::vector<uint8_t> bytes;
    // The bytes cycle through 0x11, 0x22, 0x33 and 0x44.
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(0x11 + 0x11 * (i % 4)));
    return bytes;
}

// The frame data line: the value in five digits, then letters that hold no
// status word.
std::string frame_data_line(int value) {
    char digits[8];
    // %05d pads to five digits, so 525 becomes "00525"; values up to 65535 fit the buffer with the
    // null.
    std::snprintf(digits, sizeof digits, "%05d", value);
    return std::string(digits) + "abcdefghijklmnpqrstuvwxyz01";
}

}  // namespace

ScriptedController::ScriptedController(Script script) : script_(std::move(script)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // ptsname only names an openable slave after posix_openpt, grantpt and unlockpt have all
    // succeeded.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
    port_path_ = ptsname(master_);
    // The slave stays open here, so the master never reads EIO between clients.
    slave_ = open(port_path_.c_str(), O_RDWR | O_NOCTTY);
    // Raw mode on the slave keeps the client's bytes and the answers unchanged in both directions.
    termios settings;
    tcgetattr(slave_, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave_, TCSANOW, &settings);
    // The thread starts last, once master_, slave_ and port_path_ are all set.
    thread_ = std::thread([this] { run(); });
}

ScriptedController::~ScriptedController() {
    // The loop checks stop_ on every round, and each round waits at most about 2 ms in poll, so
    // join returns soon.
    stop_ = true;
    thread_.join();
    close(slave_);
    close(master_);
}

void ScriptedController::set_background_junk(int period_ms) { junk_period_ms_ = period_ms; }

// The deadline is measured from this call and written atomically, because take reads it on the
// controller thread.
void ScriptedController::go_silent_for(int ms) { silent_until_us_ = now_us() + int64_t{ms} * 1000; }

std::vector<Seen> ScriptedController::seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the test can inspect it while the thread keeps appending.
    return seen_;
}

void ScriptedController::schedule(int64_t at_us, std::vector<uint8_t> bytes, int completes) {
    outgoing_.push_back({at_us, std::move(bytes), completes});
    // stable_sort keeps entries with equal times in the order they were scheduled, which keeps an
    // answer's pieces, tail and duplicate in sequence.
    std::stable_sort(outgoing_.begin(), outgoing_.end(),
                     [](const Outgoing &a, const Outgoing &b) { return a.at_us < b.at_us; });
}

void ScriptedController::take(const std::vector<uint8_t> &request, bool is_text, int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbers are positions in seen_ from 0, so every request takes one, answered or not.
    const int number = static_cast<int>(seen_.size());
    seen_.push_back({number, request, is_text, -1, 0});
    // During a silent spell the request is recorded with value -1 and the script is not even
    // asked.
    if (now < silent_until_us_) return;
    const Treatment how = script_(number, request);
    if (how.lost) return;

    std::vector<uint8_t> answer;
    int value = -1;
    std::vector<uint8_t> tail;
    if (is_text) {
        const std::string command(request.begin(), request.end());
        // rfind at position 0 can only match at the start, which makes this a prefix test.
        if (command.rfind("AT+GETFRMDATA", 0) == 0) {
            value = value_of(number, 2);
            answer = text("\r\n" + frame_data_line(value) + "\r\n\r\nOK");
        } else {
            value = 0;
            answer = text("\r\nOK");
        }
        tail = text("\r\n");
    } else {
        // The command byte follows the two header bytes and the length byte.
        const uint8_t cmd = request[3];
        switch (cmd) {
            case 0x01:
            case 0x03:
            case 0x09:
                // One-byte answers use value_of(number, 1), so request 2 gets 2*7+3 = 17.
                value = value_of(number, 1);
                answer = frame(cmd, {static_cast<uint8_t>(value)});
                break;
            case 0x05:
            case 0x07:
                value = value_of(number, 2);
                // Two-byte values go low byte first: request 2 gets 2*257+11 = 525, sent as 0D 02.
                answer = frame(cmd, {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
                break;
            case 0x00:
            case 0x02:
            case 0x04:
            case 0x06:
                // An acknowledgement carrying the request's number.
                value = value_of(number, 2);
                answer = frame(cmd, {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
                break;
            default: return;  // switches and saves get no answer
        }
    }
    // Only answered requests get a value; lost requests and unanswered commands keep -1.
    seen_.back().value = value;

    // The controller answers one request after the other.
    int64_t due = std::max(now + int64_t{how.latency_ms} * 1000, last_answer_us_);
    // Junk, the glitch byte and the foreign frame all go junk_gap_ms ahead of the due time. With a
    // gap of 0 they still precede the answer, because they are scheduled first.
    const int64_t ahead = due - int64_t{how.junk_gap_ms} * 1000;
    if (how.junk_before > 0) schedule(ahead, junk(how.junk_before));
    if (how.glitch >= 0) schedule(ahead, {static_cast<uint8_t>(how.glitch)});
    if (how.foreign_before) schedule(ahead, frame(0x0B, {0x42}));
    if (how.hold_until >= 0) {
        // A held answer is neither scheduled nor counted in last_answer_us_. It waits whole, with
        // its tail, and its pieces and duplicate settings are not used.
        held_.push_back({how.hold_until, number, answer, tail});
        return;
    }
    // Answers held back for this one go out together with it.
    for (auto it = held_.begin(); it != held_.end();) {
        // A released answer goes out at this request's due time, ahead of its own answer. It
        // completes the held request's number, so that request's answered_us gets stamped.
        if (it->release_with == number) {
            std::vector<uint8_t> whole = it->answer;
            whole.insert(whole.end(), it->tail.begin(), it->tail.end());
            schedule(due, whole, it->number);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    // pieces is clamped to the range 1 to the answer size, and the piece size rounds up. For
    // example, 7 bytes in 3 pieces go out as 3, 3 and 1 bytes, each piece_gap_ms after the last,
    // and only the last completes the request.
    const int pieces = std::max(1, std::min(how.pieces, static_cast<int>(answer.size())));
    const size_t piece = (answer.size() + pieces - 1) / pieces;
    for (size_t at = 0; at < answer.size(); at += piece) {
        const size_t end = std::min(answer.size(), at + piece);
        schedule(due, std::vector<uint8_t>(answer.begin() + at, answer.begin() + end),
                 end == answer.size() ? number : -1);
        if (end < answer.size()) due += int64_t{how.piece_gap_ms} * 1000;
    }
    // The text tail follows the last piece, or comes 40 ms later (40000 µs).
    if (!tail.empty()) schedule(due + (how.text_tail_later ? 40000 : 0), tail);
    // The copy completes no request, so answered_us keeps the first copy's time.
    if (how.duplicated) {
        std::vector<uint8_t> again = answer;
        again.insert(again.end(), tail.begin(), tail.end());
        schedule(due, again);
    }
    // The next answer cannot come due before this one's last piece.
    last_answer_us_ = due;
}

void ScriptedController::run() {
    int64_t next_junk_us = 0;
    while (!stop_) {
        const int64_t now = now_us();
        // One atomic read per round; a period of 0 stops the junk.
        const int period = junk_period_ms_;
        if (period > 0 && now >= next_junk_us) {
            std::lock_guard<std::mutex> lock(mutex_);
            schedule(now, junk(1));
            next_junk_us = now + int64_t{period} * 1000;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // outgoing_ is sorted by time, so the front is always the earliest entry still
            // waiting.
            while (!outgoing_.empty() && outgoing_.front().at_us <= now) {
                const Outgoing out = outgoing_.front();
                outgoing_.erase(outgoing_.begin());
                // Stamped before the write: a reader may take the bytes at once.
                if (out.completes >= 0) seen_[static_cast<size_t>(out.completes)].answered_us = now_us();
                if (write(master_, out.bytes.data(), out.bytes.size()) < 0) break;
            }
        }
        // The 2 ms poll both waits for requests and paces the junk and sending checks.
        int wait_ms = 2;
        pollfd fd = {master_, POLLIN, 0};
        if (poll(&fd, 1, wait_ms) <= 0 || !(fd.revents & POLLIN)) continue;
        uint8_t bytes[512];
        const ssize_t count = read(master_, bytes, sizeof bytes);
        if (count <= 0) continue;
        // input_ keeps partial requests across reads until they are whole.
        input_.insert(input_.end(), bytes, bytes + count);
        // Whole requests: a frame 55 5A LEN ..., or an AT command ending in CR LF.
        for (;;) {
            while (!input_.empty() && input_[0] != 0x55 && input_[0] != 'A') input_.erase(input_.begin());
            // Three bytes cover a frame's header and length byte; with fewer, nothing can be
            // decided yet.
            if (input_.size() < 3) break;
            if (input_[0] == 0x55) {
                // A frame's total size is its length byte plus three, for the two header bytes and
                // the length byte itself.
                const size_t length = static_cast<size_t>(input_[2]) + 3;
                if (input_.size() < length) break;
                const std::vector<uint8_t> request(input_.begin(), input_.begin() + static_cast<long>(length));
                input_.erase(input_.begin(), input_.begin() + static_cast<long>(length));
                // The time is read per request, so latency counts from when each request was
                // parsed.
                take(request, false, now_us());
                continue;
            }
            constexpr uint8_t kLineEnd[] = {'\r', '\n'};
            const auto end = std::search(input_.begin(), input_.end(), kLineEnd, kLineEnd + 2);
            // An AT command still without its CR LF waits for more input.
            if (end == input_.end()) break;
            const std::vector<uint8_t> request(input_.begin(), end);
            // The CR LF is dropped as well, and the request handed to take excludes it.
            input_.erase(input_.begin(), end + 2);
            take(request, true, now_us());
        }
    }
}

}  // namespace tandor::test
