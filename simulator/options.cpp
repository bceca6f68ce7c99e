/*
 * Turns the simulator's command line into Options. parse_options walks argv and matches each
 * argument exactly against a table of rules. It passes the following argument to rules that take a
 * value. It stops at the first unknown option, missing value or rejected value, with a message in
 * error. Each rule's lambda checks its value with the range helpers below and writes its field, so
 * a repeated option overwrites the earlier one, while each --misstore sets only the field its
 * prefix names.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

// Printed after every parse error as well as for --help.
const char kUsage[] =
    "usage: controller-sim [options]\n"
    "Plays the radar lamp controller on a pseudo-terminal. Prints the device a\n"
    "client opens as the first line of standard output, then serves register\n"
    "frames and AT text commands until SIGINT/SIGTERM or --run-time.\n"
    "\n"
    "  --link PATH        also make PATH a symlink to the device (removed at exit)\n"
    "  --log FILE         wire log to FILE instead of standard error\n"
    "  --log-limit BYTES  stop the wire log after BYTES (default 16 MiB)\n"
    "  --state FILE       keep saved settings in FILE (survive a restart)\n"
    "  --run-time SEC     stop after SEC seconds\n"
    "faults (may be combined):\n"
    "  --no-answer        receive and log requests, answer nothing\n"
    "  --delay MS         wait MS milliseconds before each answer\n"
    "  --pieces N         cut each answer into N pieces ...\n"
    "  --gap MS           ... with MS milliseconds between them\n"
    "  --stray HEX        send the bytes HEX (e.g. 0102 or 01,02) ahead of each answer\n"
    "  --bad-checksum     register replies carry a wrong checksum (+1)\n"
    "  --wrong-reply      register replies answer another command of the same size\n"
    "                     (01,09->03, 03->09, 05<->07; acks 00->02->04->06->00)\n"
    "  --baud N           pace the line at N baud, 10 bits a byte, both directions\n"
    "  --flood N          N garbage bytes (0x80..0xFE) ahead of the first answer only\n"
    "  --hangup-after N   answer N requests, close the pty when the next one arrives\n"
    "  --misstore S=V     store setting S (dist, lot or lux) as V whatever is sent,\n"
    "                     acknowledged as usual (repeat for several settings)\n"
    "controllers of the family (their answers all well-formed):\n"
    "  --ack-data N       a set's acknowledgement carries N data bytes (0 to 2; default 1)\n"
    "  --spare-data N     a read's reply carries N more data bytes behind the value (0 to 8)\n"
    "lines and links:\n"
    "  --echo             send every request straight back first, as a half-duplex\n"
    "                     RS-485 adapter does\n"
    "  --stall MS         hold the answers from the first request on for MS\n"
    "                     milliseconds, then send every answer due at once\n"
    "  -h, --help         this text\n";

namespace {

// Accepts only a whole decimal number in [min, max]: "12x", an empty string and out-of-range
// values fail, and out is left unchanged on failure. strtol allows leading blanks and a sign, so "
// -3" is read as -3 and then checked against the range.
bool parse_long(const char *text, long min, long max, long &out) {
    char *end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return false;
    out = value;
    return true;
}

// Every range passed here fits an int, so the narrowing cast keeps the value.
bool parse_int(const char *text, long min, long max, int &out) {
    long value = 0;
    if (!parse_long(text, min, max, value)) return false;
    out = static_cast<int>(value);
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex pairs, optionally separated by blanks, commas or colons.
bool parse_hex(const char *text, std::vector<uint8_t> &out) {
    out.clear();
    for (const char *p = text; *p != '\0';) {
        if (*p == ' ' || *p == ',' || *p == ':') {
            ++p;
            continue;
        }
        const int high = hex_digit(p[0]);
        // When the first digit fails, p[1] is never read. A lone trailing digit fails because p[1]
        // is then the terminator, so "123" is refused rather than read as 12 and 3. Digits must
        // come in pairs with no separator between them: "01,02" gives 01 02, while "0 1" fails.
        const int low = high < 0 ? -1 : hex_digit(p[1]);
        if (low < 0) return false;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
        p += 2;
    }
    // Text with no hex pairs at all, such as "," or an empty string, is rejected.
    return !out.empty();
}

// Upper bound for the millisecond options: ten minutes.
constexpr long kMaxMs = 600000;

// "dist=7", "lot=10", "lux=99": the setting and the value it is stored as.
bool parse_misstore(const char *text, Misstore &out) {
    struct Target {
        const char *name;
        long max;
        long Misstore::*field;
    };
    const Target targets[] = {{"dist=", 0xFF, &Misstore::distance},
                              {"lot=", 0xFFFF, &Misstore::light_on_time},
                              {"lux=", 0xFFFF, &Misstore::lux_threshold}};
    for (const Target &target : targets) {
        const size_t length = strlen(target.name);
        // The whole "name=" prefix must match, so "lot=" and "lux=" cannot be confused. The value
        // is parsed straight into the chosen long field through the member pointer and must fit
        // the setting, so dist=300 fails against 0xFF.
        if (strncmp(text, target.name, length) == 0) return parse_long(text + length, 0, target.max, out.*target.field);
    }
    return false;
}

struct OptionRule {
    const char *name;
    bool takes_value;
    bool (*apply)(Options &, const char *value);
};

// Each apply returns false to reject its value. Flag options get a null value, ignore it and
// return the result of the assignment, which is true. --stall starts at 1, while --delay and --gap
// allow 0.
const OptionRule kOptions[] = {
    {"--link", true,
     [](Options &o, const char *v) {
         o.link = v;
         return true;
     }},
    {"--log", true,
     [](Options &o, const char *v) {
         o.log = v;
         return true;
     }},
    {"--log-limit", true,
     [](Options &o, const char *v) {
         long value = 0;
         // 1L << 40 bytes is 1 TiB.
         if (!parse_long(v, 1, 1L << 40, value)) return false;
         o.log_limit = value;
         return true;
     }},
    {"--state", true,
     [](Options &o, const char *v) {
         o.state = v;
         return true;
     }},
    {"--run-time", true,
     [](Options &o, const char *v) {
         char *end = nullptr;
         // Fractional seconds are allowed; zero, negative numbers and trailing text fail.
         o.run_time = strtod(v, &end);
         return end != v && *end == '\0' && o.run_time > 0;
     }},
    {"--no-answer", false, [](Options &o, const char *) { return o.no_answer = true; }},
    {"--delay", true, [](Options &o, const char *v) { return parse_int(v, 0, kMaxMs, o.delay_ms); }},
    {"--pieces", true, [](Options &o, const char *v) { return parse_int(v, 1, 256, o.pieces); }},
    {"--gap", true, [](Options &o, const char *v) { return parse_int(v, 0, kMaxMs, o.gap_ms); }},
    {"--stray", true, [](Options &o, const char *v) { return parse_hex(v, o.stray); }},
    {"--bad-checksum", false, [](Options &o, const char *) { return o.bad_checksum = true; }},
    {"--wrong-reply", false, [](Options &o, const char *) { return o.wrong_reply = true; }},
    {"--baud", true, [](Options &o, const char *v) { return parse_long(v, 50, 4000000, o.baud); }},
    {"--flood", true, [](Options &o, const char *v) { return parse_int(v, 1, 65536, o.flood); }},
    {"--hangup-after", true, [](Options &o, const char *v) { return parse_long(v, 0, 1000000000, o.hangup_after); }},
    {"--misstore", true, [](Options &o, const char *v) { return parse_misstore(v, o.misstore); }},
    {"--ack-data", true, [](Options &o, const char *v) { return parse_int(v, 0, 2, o.ack_data); }},
    {"--spare-data", true, [](Options &o, const char *v) { return parse_int(v, 0, 8, o.spare_data); }},
    {"--echo", false, [](Options &o, const char *) { return o.echo = true; }},
    {"--stall", true, [](Options &o, const char *v) { return parse_int(v, 1, kMaxMs, o.stall_ms); }},
    {"--help", false, [](Options &o, const char *) { return o.help = true; }},
    {"-h", false, [](Options &o, const char *) { return o.help = true; }},
};

}  // namespace

bool parse_options(int argc, char **argv, Options &options, std::string &error) {
    for (int i = 1; i < argc; ++i) {
        const OptionRule *rule = nullptr;
        for (const OptionRule &candidate : kOptions)
            if (strcmp(argv[i], candidate.name) == 0) rule = &candidate;
        if (rule == nullptr) {
            error = std::string("unknown option ") + argv[i];
            return false;
        }
        const char *value = nullptr;
        if (rule->takes_value) {
            if (i + 1 >= argc) {
                error = std::string(rule->name) + " needs a value";
                return false;
            }
            // The value is always the next argument, even when it starts with "--": "--log --echo"
            // writes the log to a file named --echo.
            value = argv[++i];
        }
        if (!rule->apply(options, value)) {
            // Only value-taking rules can return false, so value is set whenever this message is
            // built.
            error = std::string("bad value for ") + rule->name + ": " + value;
            return false;
        }
    }
    // An empty command line leaves options exactly as the caller passed it.
    return true;
}

}  // namespace sim
