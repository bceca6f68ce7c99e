// Calls of every family on a port handle, timed, and the promises of the
// answers model checked on each against what the scripted controller saw:
// a call that reports success got the answer to a request it wrote itself
// (whole on the wire before it returned, carrying its value), every call is bounded, and a
// failure has a verdict and words.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scripted_controller.h"
#include "tandor.h"

namespace tandor::test {

enum class Family { reg_read, dist_get, lot_get, lux_get, cfg_get, dist_set, lot_set, light_on, frame_data };
constexpr int kFamilies = 9;

struct Outcome {
    Family family;
    int request;      // the controller's number of the request the call wrote
    int request_end;  // one past the last it wrote (it may ask once more)
    bool ok;
    int value;  // what the call reported, -1: none
    int verdict;
    std::string words;
    int64_t took_us;
    int64_t returned_us;
};

// One call on the port against the controller.
Outcome call_family(TdPort *port, Family family, const ScriptedController &controller);

// What went wrong with the call, empty when it kept every promise.
std::string broken_promise(const Outcome &outcome, const std::vector<Seen> &seen);

// A random treatment within the model's limit: answers at most 2.9 s late,
// none duplicated after the next request.
Treatment random_treatment(std::mt19937 &random, int number);

// The longest call the model allows, with room for a loaded machine.
constexpr int64_t kCallBoundUs = 3200 * 1000 + 800 * 1000;

}  // namespace tandor::test
