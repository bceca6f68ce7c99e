// Command-line options of controller-sim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// --misstore: a setting that the controller stores as a fixed value,
// whatever it is sent; -1 for one stored as sent.
struct Misstore {
    long distance = -1;
    long light_on_time = -1;
    long lux_threshold = -1;
};

struct Options {
    std::string link;                  // --link: symlink to the client's device
    std::string log;                   // --log: wire log file (default: standard error)
    long long log_limit = 16LL << 20;  // --log-limit: bytes, then the log stops
    std::string state;                 // --state: file that keeps saved settings
    double run_time = 0;               // --run-time: seconds, 0 = until SIGINT/SIGTERM
    bool no_answer = false;            // --no-answer
    int delay_ms = 0;                  // --delay
    int pieces = 1;                    // --pieces
    int gap_ms = 0;                    // --gap
    std::vector<uint8_t> stray;        // --stray
    bool bad_checksum = false;         // --bad-checksum
    bool wrong_reply = false;          // --wrong-reply
    long baud = 0;                     // --baud, 0 = no pacing
    int flood = 0;                     // --flood
    long hangup_after = -1;            // --hangup-after, -1 = never
    Misstore misstore;                 // --misstore
    int ack_data = 1;                  // --ack-data: data bytes of a set's acknowledgement
    int spare_data = 0;                // --spare-data: extra data bytes behind a read's value
    bool echo = false;                 // --echo
    int stall_ms = 0;                  // --stall
    bool help = false;                 // -h, --help
};

// Fills options from argv; false with a message in error on bad input.
bool parse_options(int argc, char **argv, Options &options, std::string &error);

extern const char kUsage[];

}  // namespace sim
