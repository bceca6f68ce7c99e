/*
 * Answers one AT text line. The command is the line without its last two bytes. It is matched
 * exactly against the node-info and frame-data commands, or by prefix against the addressed
 * commands, whose remainder must be a valid address. Answers are assembled into the caller's
 * buffer with put().
 */
#include "text_commands.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sim {

namespace {

const char *const kAddressedCommands[] = {
    "AT+LTON=",   "AT+LTOFF=",   "AT+FLASHON=",  "AT+FLASHOFF=",
    "AT+MESHON=", "AT+MESHOFF=", "AT+SENSORON=", "AT+SENSOROFF=",
};
constexpr char kNodeInfo[] = "AT+SENDGETNODINFO";
constexpr char kFrameDataCommand[] = "AT+GETFRMDATA";
constexpr char kOk[] = "\r\nOK\r\n";
constexpr char kError[] = "\r\nERROR\r\n";

// "a,g,n": exactly three signed 32-bit decimals.
bool is_address(const char *text) {
    // For example, "1,-2,3" parses 1, then -2, then 3, each followed by the expected separator.
    // "1,2" fails because 2 is not followed by a comma, and "1,2,3," fails because 3 is not
    // followed by the end.
    for (int i = 0; i < 3; ++i) {
        // strtoll alone would also take blanks and a plus sign.
        if (!isdigit(static_cast<unsigned char>(*text)) && *text != '-') return false;
        char *end = nullptr;
        errno = 0;
        const long long value = strtoll(text, &end, 10);
        // errno catches values beyond long long, and the range check limits the rest to 32 bits.
        if (end == text || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
        if (*end != (i < 2 ? ',' : '\0')) return false;
        text = end + 1;
    }
    return true;
}

bool is_known(const std::string &command) {
    if (command == kNodeInfo) return true;
    // No prefix in the table begins another, so the first match is the only possible one.
    for (const char *prefix : kAddressedCommands) {
        const size_t n = strlen(prefix);
        if (command.compare(0, n, prefix) == 0) return is_address(command.c_str() + n);
    }
    return false;
}

size_t put(uint8_t *out, size_t at, const void *bytes, size_t count) {
    memcpy(out + at, bytes, count);
    return at + count;
}

}  // namespace

size_t answer_text(const uint8_t *line, size_t count, uint8_t *out) {
    // Dropping the last two bytes removes the CR LF that ends a parsed line; a shorter count gives
    // an empty command, which is answered with ERROR.
    const std::string command(reinterpret_cast<const char *>(line), count >= 2 ? count - 2 : 0);
    if (command == kFrameDataCommand) {
        size_t n = put(out, 0, "\r\n", 2);
        // All 32 data bytes are copied, while kOk and kError drop their string terminator, so this
        // answer is 2 + 32 + 2 + 6 = 42 bytes.
        n = put(out, n, kFrameData, sizeof kFrameData);
        n = put(out, n, "\r\n", 2);
        return put(out, n, kOk, sizeof kOk - 1);
    }
    if (is_known(command)) return put(out, 0, kOk, sizeof kOk - 1);
    return put(out, 0, kError, sizeof kError - 1);
}

}  // namespace sim
