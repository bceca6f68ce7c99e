// The answers model against a controller that is not our simulator: the
// situations of docs/answers.md, each ending with the right value or an
// honest verdict within the bound, and a seeded property run of random
// calls against random treatments on four ports from four threads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "answers_check.h"
#include "scripted_controller.h"
#include "tandor.h"

namespace tandor::test {
namespace {

// A port handle open on a scripted controller, tracing nowhere.
struct Line {
    // controller is declared before port, so it is built first; the body then creates the port,
    // turns tracing off and opens it at 9600. EXPECT is used because a constructor cannot abort
    // the test.
    explicit Line(ScriptedController::Script script) : controller(std::move(script)) {
        td_port_create(&port);
        td_port_set_trace_sink(port, TD_TRACE_OFF, nullptr, nullptr);
        EXPECT_EQ(td_port_open(port, controller.port_path().c_str(), 9600), 0);
    }
    // The destructor body runs before the members are destroyed, so the port is destroyed while
    // the controller still exists.
    ~Line() { td_port_destroy(port); }
    Outcome call(Family family) { return call_family(port, family, controller); }
    ScriptedController controller;
    TdPort *port = nullptr;
};

struct Situation {
    const char *what;
    ScriptedController::Script script;
    std::vector<Family> calls;
    // An empty or short list leaves the remaining calls free to fail, as long as broken_promise
    // finds no fault in them.
    std::vector<bool> must_succeed;  // per call; shorter: the rest may fail honestly
    int background_junk_ms;
    int min_successes = 0;  // of all its calls
};

// A script that returns a default Treatment for every request; used where the controller should
// answer normally.
Treatment prompt(int, const std::vector<uint8_t> &) { return {}; }

// For each situation: a fresh Line, optional background junk during the calls, then every outcome
// checked against what the controller saw, plus the required successes.
TEST(Answers, EverySituationEndsRightOrHonest) {
    const std::vector<Family> reads(5, Family::reg_read);
    const Situation situations[] = {
        {"answers 1.6 s late, back to back",
         [](int, const std::vector<uint8_t> &) { return Treatment{1600}; },
         reads,
         {},
         0},
        {"answers 2.1 s late, mixed calls",
         [](int, const std::vector<uint8_t> &) { return Treatment{2100}; },
         {Family::dist_get, Family::dist_set, Family::light_on, Family::dist_get, Family::lot_get},
         {},
         0},
        {"junk every 35 ms and no answer",
         [](int, const std::vector<uint8_t> &) {
             return Treatment{0, true};
         },
         {Family::dist_get, Family::lot_set},
         {},
         35},
        {"one request lost, then prompt answers with junk behind",
         [](int n, const std::vector<uint8_t> &) {
             return Treatment{0, n == 0};
         },
         {Family::lux_get, Family::lux_get, Family::lux_get, Family::dist_set},
         {false, true, true, true},
         40},
        {"a glitch byte, then the answer 150 ms later",
         [](int, const std::vector<uint8_t> &) {
             Treatment how{150};
             how.glitch = 0xFF;
             how.junk_gap_ms = 150;
             return how;
         },
         {Family::dist_get, Family::lot_get, Family::dist_set},
         {true, true, true},
         0},
        {"a frame of another command, then the answer 300 ms later",
         [](int, const std::vector<uint8_t> &) {
             Treatment how{300};
             how.foreign_before = true;
             how.junk_gap_ms = 300;
             return how;
         },
         {Family::cfg_get, Family::lux_get},
         {true, true},
         0},
        {"the answer in pieces 60 ms apart, junk 60 ms ahead",
         [](int, const std::vector<uint8_t> &) {
             Treatment how{60};
             how.pieces = 4;
             how.piece_gap_ms = 60;
             how.junk_before = 1;
             how.junk_gap_ms = 60;
             return how;
         },
         {Family::lot_get, Family::frame_data, Family::lot_set},
         {true, true, true},
         0},
        {"a stalled server releases queued answers together",
         [](int n, const std::vector<uint8_t> &) {
             Treatment how;
             // Requests numbered below 4 are held back; the test expects their answers to be
             // released together.
             if (n < 4) how.hold_until = 4;
             return how;
         },
         {Family::dist_get, Family::lot_get, Family::dist_get, Family::lot_get, Family::dist_get, Family::dist_get,
          Family::dist_get},
         {},
         0},
        {"every other request answered",
         [](int n, const std::vector<uint8_t> &) {
             // Even-numbered requests get the Treatment that marks them lost, matching the false
             // entries in must_succeed.
             return Treatment{0, n % 2 == 0};
         },
         std::vector<Family>(6, Family::dist_get),
         {false, true, false, true, false, true},
         0},
        {"one command lost, then answers whose CR LF comes later",
         [](int n, const std::vector<uint8_t> &) {
             Treatment how{0, n == 0};
             how.text_tail_later = true;
             return how;
         },
         std::vector<Family>(5, Family::light_on),
         {false, true, true, true, true},
         0},
    };
    for (const Situation &situation : situations) {
        SCOPED_TRACE(situation.what);
        Line line(situation.script);
        line.controller.set_background_junk(situation.background_junk_ms);
        std::vector<Outcome> outcomes;
        for (Family family : situation.calls) outcomes.push_back(line.call(family));
        // Junk stops before seen() is read, once the calls are done.
        line.controller.set_background_junk(0);
        const std::vector<Seen> seen = line.controller.seen();
        int successes = 0;
        for (const Outcome &outcome : outcomes) successes += outcome.ok;
        EXPECT_GE(successes, situation.min_successes);
        for (size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(broken_promise(outcomes[i], seen), "") << "call " << i;
            if (i < situation.must_succeed.size() && situation.must_succeed[i]) {
                EXPECT_TRUE(outcomes[i].ok) << "call " << i << ": " << outcomes[i].words;
            }
        }
    }
}

// Silent at Open, then prompt: a read seconds later sends one request and
// takes its answer.
TEST(Answers, AReadAfterASilentStartSendsOneRequest) {
    Line line(prompt);
    // While the controller is silent for 1600 ms, the first read must fail; the 2000 ms sleep goes
    // past that window.
    line.controller.go_silent_for(1600);
    EXPECT_FALSE(line.call(Family::dist_get).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const size_t before = line.controller.seen().size();
    const Outcome read = line.call(Family::dist_get);
    EXPECT_TRUE(read.ok) << read.words;
    EXPECT_EQ(broken_promise(read, line.controller.seen()), "");
    // Exactly one more request seen shows that the later read sends just once and takes its own
    // answer.
    EXPECT_EQ(line.controller.seen().size(), before + 1);
}

// Random calls of every family against random treatments, four ports at
// once: every call keeps every promise. TANDOR_ANSWERS_SEED replays a run.
TEST(Answers, PropertiesHoldOnRandomRuns) {
    const char *given = std::getenv("TANDOR_ANSWERS_SEED");
    // The seed comes from TANDOR_ANSWERS_SEED when set, otherwise from random_device; it is
    // printed with every failure so the run can be repeated.
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    constexpr int kPorts = 4;
    constexpr int kCalls = 24;
    std::vector<std::vector<std::string>> faults(kPorts);
    std::vector<std::thread> threads;
    for (int p = 0; p < kPorts; ++p) {
        threads.emplace_back([&, p] {
            // Each port gets two generators derived from the seed with distinct offsets, so ports
            // differ from one another while a given seed repeats the same run.
            std::mt19937 random(seed + static_cast<unsigned>(p));
            std::mt19937 treatments(seed * 31 + static_cast<unsigned>(p));
            Line line([&treatments](int n, const std::vector<uint8_t> &) { return random_treatment(treatments, n); });
            std::vector<Outcome> outcomes;
            for (int i = 0; i < kCalls; ++i) outcomes.push_back(line.call(static_cast<Family>(random() % kFamilies)));
            const std::vector<Seen> seen = line.controller.seen();
            for (size_t i = 0; i < outcomes.size(); ++i) {
                const std::string fault = broken_promise(outcomes[i], seen);
                // Each thread records its faults only in its own slot of faults; they are reported
                // with ADD_FAILURE after every thread has joined.
                if (!fault.empty())
                    faults[static_cast<size_t>(p)].push_back("call " + std::to_string(i) + ": " + fault);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int p = 0; p < kPorts; ++p) {
        for (const std::string &fault : faults[static_cast<size_t>(p)])
            ADD_FAILURE() << "seed " << seed << ", port " << p << ", " << fault;
    }
}

}  // namespace
}  // namespace tandor::test
