/*
 * Reads and writes settings profiles: text of "key = value" lines, where '#' starts a comment,
 * that must open with the format line. read_profile_file checks the file's kind, reads no more
 * than a fixed bound and hands the text to parse_profile. parse_profile feeds one line at a time
 * to a Parser, which stops at the first error and records its line number. format_profile writes
 * the same layout back: the format line, each setting in kSettings order, then save.
 */
#include "profile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "escape.h"
#include "message_texts.h"

#if defined(_WIN32)
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tandorctl {
namespace {

// The carriage return is stripped with the blanks because lines are split on '\n' only, so CRLF
// text leaves a trailing '\r' on every line.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Plain decimal digits with an optional minus: no plus, no blanks, no hex,
// so what is read is exactly what was written.
struct Decimal {
    long value = 0;
    bool out_of_range = false;  // too many digits for any setting
};

// "123" gives 123 and "-5" gives -5; "", "-", "+5", " 5" and "0x10" give nullopt. A leading zero
// is accepted: "007" gives 7.
std::optional<Decimal> decimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    Decimal number;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        // The check comes before the digit is added, so the value stops growing past 999999999 and
        // always fits a long. For "1000000000", nine digits make 100000000, so the tenth sets the
        // flag and the value stays frozen.
        number.out_of_range = number.out_of_range || number.value > 99999999;
        if (!number.out_of_range) number.value = number.value * 10 + (c - '0');
    }
    if (negative) number.value = -number.value;
    return number;
}

std::string quoted(std::string_view text) { return "'" + terminal_text(text) + "'"; }

std::string known_keys() {
    std::string keys = "format";
    for (const SettingRange &setting : kSettings) keys += ", " + std::string(setting.key);
    return keys + ", save";
}

// setting_lines[i] is the line on which kSettings[i] was first given, or 0 while unseen. It
// catches repeated keys, and an all-zero array at the end means no setting was given.
struct Parser {
    ProfileParse result;
    int format_line = 0;
    int save_line = 0;
    std::array<int, kSettings.size()> setting_lines{};

    bool fail(int line, std::string message) {
        result.error_line = line;
        result.error = std::move(message);
        return false;
    }

    // Lines are numbered from 1, so 0 can stand for "not seen yet".
    bool once(int &seen_on, int line, std::string_view key) {
        if (seen_on != 0)
            return fail(line, std::string(key) + " is given twice (first on line " + std::to_string(seen_on) + ")");
        seen_on = line;
        return true;
    }

    bool take(int line, std::string_view key, std::string_view value) {
        if (key == "format") {
            if (!once(format_line, line, key)) return false;
            if (value != kProfileFormat)
                return fail(line, "format " + quoted(value) + " is not one this tandorctl reads (" +
                                      quoted(kProfileFormat) + ")");
            return true;
        }
        // Every key except format is refused until format has been seen, so format must be the
        // first key in the text.
        if (format_line == 0)
            return fail(line, "the profile must begin with 'format = " + std::string(kProfileFormat) + "'");
        if (key == "save") {
            if (!once(save_line, line, key)) return false;
            if (value != "yes" && value != "no") return fail(line, "save is " + quoted(value) + ", not yes or no");
            result.profile.save = value == "yes";
            return true;
        }
        // The index found here selects both the value slot and the line slot, so values stay in
        // kSettings order.
        for (std::size_t i = 0; i < kSettings.size(); ++i) {
            const SettingRange &setting = kSettings[i];
            if (key != setting.key) continue;
            if (!once(setting_lines[i], line, key)) return false;
            const auto number = decimal(value);
            if (!number) return fail(line, std::string(key) + " " + quoted(value) + " is not a number");
            // out_of_range is tested first, because once it is set, value holds only a truncated
            // prefix of the digits.
            if (number->out_of_range || number->value < setting.min || number->value > setting.max)
                return fail(line, tandor_tools::out_of_range_text(key, terminal_text(value), setting.min, setting.max));
            result.profile.values[i] = number->value;
            return true;
        }
        return fail(line, "unknown key " + quoted(key) + " (known: " + known_keys() + ")");
    }

    bool line(int number, std::string_view text) {
        // The cut at '#' comes before any parsing, so a '#' inside a value ends the value at that
        // point.
        text = trimmed(text.substr(0, text.find('#')));
        if (text.empty()) return true;
        // Only the first '=' splits the line: "dist = 5 = 6" gives the value "5 = 6", which then
        // fails as not a number.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) return fail(number, quoted(text) + " is not 'key = value'");
        const std::string_view key = trimmed(text.substr(0, equals));
        if (key.empty()) return fail(number, "a value without a key");
        return take(number, key, trimmed(text.substr(equals + 1)));
    }
};

}  // namespace

ProfileParse parse_profile(std::string_view text) {
    // Windows editors may begin a UTF-8 file with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    Parser parser;
    int number = 0;
    // A last line with no newline is still read, because find returns npos and substr takes the
    // rest. An empty text never enters the loop and ends with the "no format" error.
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (!parser.line(++number, text.substr(0, end))) return parser.result;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    if (parser.format_line == 0) {
        parser.fail(0, "no 'format = " + std::string(kProfileFormat) + "' line: not a profile");
    } else if (parser.setting_lines == decltype(parser.setting_lines){}) {
        parser.fail(0, "the profile sets none of dist, lot, lux");
    }
    return parser.result;
}

namespace {

// The file open for reading, or nullptr with problem set. The kind is looked
// at by name first, so a FIFO or a device is refused before it is opened
// (opening a FIFO waits for a writer, opening a serial device moves its
// lines); on POSIX the open itself never waits, and what was opened is
// looked at again.
std::FILE *open_profile(const std::string &path, ProfileSource source, std::string &problem) {
    const auto cannot = [&](const std::string &why) {
        problem = "cannot read profile " + shown_name(path) + ": " + why;
        return nullptr;
    };
#if defined(_WIN32)
    (void)source;  // Windows has no FIFO under a file's name
    struct _stat64 info {};
    if (_stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFREG)
        return cannot(tandor_tools::kNotPlainFile);
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return cannot(std::strerror(errno));
    return file;
#else
    // Under pipe_too a FIFO or a character device is accepted as well as a regular file; otherwise
    // only a regular file is.
    const auto allowed = [source](mode_t mode) {
        return S_ISREG(mode) || (source == ProfileSource::pipe_too && (S_ISFIFO(mode) || S_ISCHR(mode)));
    };
    struct stat info {};
    // A failed stat does not stop here: the open below then reports the system's reason.
    if (stat(path.c_str(), &info) == 0 && !allowed(info.st_mode)) return cannot(tandor_tools::kNotPlainFile);
    // O_NONBLOCK lets the open of a FIFO with no writer return at once. The fstat checks the
    // object actually opened, since the name may lead elsewhere than it did at the stat.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return cannot(std::strerror(errno));
    if (fstat(fd, &info) != 0 || !allowed(info.st_mode)) {
        close(fd);
        return cannot(tandor_tools::kNotPlainFile);
    }
    // A pipe is read as it comes, waiting for its writer.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return cannot(std::strerror(errno));
    }
    return file;
#endif
}

}  // namespace

std::optional<Profile> read_profile_file(const std::string &path, std::string &problem, ProfileSource source) {
    // Far more than any profile needs, and a bound on what a wrong file (a
    // device that never ends, a disk image) can cost.
    constexpr std::size_t kBound = 64 * 1024;
    std::FILE *file = open_profile(path, source, problem);
    if (!file) return std::nullopt;
    std::string text;
    char buffer[4096];
    // Reading stops as soon as the text passes kBound, so at most kBound plus one buffer is read.
    // A file of exactly 65536 bytes is read whole and accepted.
    for (std::size_t n; text.size() <= kBound && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    // errno is kept before fclose, which may overwrite it.
    const int error = errno;
    std::fclose(file);
    if (failed) {
        problem = "cannot read profile " + shown_name(path) + ": " + std::strerror(error);
        return std::nullopt;
    }
    if (text.size() > kBound) {
        problem = shown_name(path) + ": longer than " + std::to_string(kBound / 1024) + " KiB, not a profile";
        return std::nullopt;
    }
    const ProfileParse parsed = parse_profile(text);
    if (!parsed.error.empty()) {
        problem = shown_name(path) + (parsed.error_line > 0 ? ":" + std::to_string(parsed.error_line) : "") + ": " +
                  parsed.error;
        return std::nullopt;
    }
    return parsed.profile;
}

// origin goes into the comment line through terminal_text. Each setting gets its own line whatever
// its value, so the output always carries the format line that parse_profile demands first.
std::string format_profile(const std::array<long, kSettings.size()> &values, bool saved, std::string_view origin) {
    std::string text = "# Tandor settings profile";
    if (!origin.empty()) text += ", read from " + terminal_text(origin);
    text += "\nformat = " + std::string(kProfileFormat) + "\n";
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        const SettingRange &setting = kSettings[i];
        text += std::string(setting.key) + " = " + std::to_string(values[i]) + "\n";
    }
    text += std::string("save = ") + (saved ? "yes" : "no") + "\n";
    return text;
}

}  // namespace tandorctl
