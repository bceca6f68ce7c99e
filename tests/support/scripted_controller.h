// A controller that is not our simulator: a pseudo-terminal answered by a
// thread of the test after a script of the test's own. Every request gets a
// number in the order it came; every answer carries a value made from that
// number, so a test sees exactly which request an answer belonged to. Per
// request the script chooses latency, loss, duplicates, pieces, junk ahead
// and behind, and holding answers back to release several together;
// background junk and a silent spell (a restart) are the line's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandor::test {

// What the controller does with one request.
struct Treatment {
    int latency_ms = 0;            // after the request, or after the answer before it
    bool lost = false;             // no answer at all
    bool duplicated = false;       // the answer twice, right behind each other
    int pieces = 1;                // the answer in this many pieces...
    int piece_gap_ms = 0;          // ...this far apart
    int junk_before = 0;           // junk bytes (no 55, no status word) ahead of the answer...
    int junk_gap_ms = 0;           // ...this long before it
    int glitch = -1;               // one byte (00 or FF) ahead of the answer, junk_gap_ms before it
    bool foreign_before = false;   // a frame of another command, junk_gap_ms before the answer
    int hold_until = -1;           // held back until the answer of this request number is due
    bool text_tail_later = false;  // a text answer's CR LF only 40 ms after its status word
};

// One request as the controller saw it, and what it answered.
struct Seen {
    int number;
    std::vector<uint8_t> request;
    bool text;            // an AT command
    int value;            // what its answer carries (-1: none sent)
    int64_t answered_us;  // when its answer's last byte went out; 0: not (yet)
};

class ScriptedController {
public:
    using Script = std::function<Treatment(int number, const std::vector<uint8_t> &request)>;
    explicit ScriptedController(Script script);
    ~ScriptedController();
    ScriptedController(const ScriptedController &) = delete;
    ScriptedController &operator=(const ScriptedController &) = delete;

    const std::string &port_path() const { return port_path_; }
    // A junk byte every period_ms (0: none).
    void set_background_junk(int period_ms);
    // Requests that come within the next ms milliseconds go unanswered.
    void go_silent_for(int ms);
    // What was seen so far.
    std::vector<Seen> seen() const;
    // The value a request's answer carries: its number, folded to fit.
    static int value_of(int number, int bytes) {
        return bytes == 1 ? (number * 7 + 3) % 256 : (number * 257 + 11) % 65536;
    }

private:
    struct Outgoing {
        int64_t at_us;
        std::vector<uint8_t> bytes;
        int completes = -1;  // the request number whose answer this ends
    };
    void run();
    void take(const std::vector<uint8_t> &request, bool text, int64_t now_us);
    void schedule(int64_t at_us, std::vector<uint8_t> bytes, int completes = -1);

    Script script_;
    int master_ = -1;
    int slave_ = -1;
    std::string port_path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> junk_period_ms_{0};
    std::atomic<int64_t> silent_until_us_{0};
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::vector<Outgoing> outgoing_;
    struct Held {
        int release_with;  // goes out with this request's answer
        int number;
        std::vector<uint8_t> answer;
        std::vector<uint8_t> tail;
    };
    std::vector<Held> held_;
    int64_t last_answer_us_ = 0;
    std::vector<uint8_t> input_;
    std::thread thread_;
};

}  // namespace tandor::test
