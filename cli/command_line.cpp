#include "command_line.h"

#include "escape.h"
#include "message_texts.h"
#include "port_failure.h"
#include "port_list.h"
#include "port_name.h"
#include "typed_number.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

namespace tandorctl {
namespace {

enum class OptionId { port, baud, verbose, json, simulate, help, version, apply, log, port_dir };

struct OptionSpec {
    std::string_view short_name;
    std::string_view long_name;
    std::string_view value_name;  // empty: a switch
    std::string_view summary;
    OptionId id;
};

// Port names as this platform's users write them.
#if defined(_WIN32)
constexpr std::string_view kPortSummary =
    "serial port: COM5, COM12, \\\\.\\COM12, socket://HOST:PORT, rfc2217://HOST:PORT, tls://HOST:PORT?ca=FILE "
    "or rfc2217+tls://HOST:PORT?ca=FILE (apply: repeatable)";
#else
constexpr std::string_view kPortSummary =
    "serial port: a path, a name below /dev, socket://HOST:PORT, rfc2217://HOST:PORT, tls://HOST:PORT?ca=FILE or "
    "rfc2217+tls://HOST:PORT?ca=FILE (apply: repeatable)";
#endif

constexpr OptionSpec kOptions[] = {
    {"-p", "--port", "PORT", kPortSummary, OptionId::port},
    {"-b", "--baud", "BAUD", "baud rate (default 9600)", OptionId::baud},
    {"", "--simulate", "", "run against a simulated controller instead of -p", OptionId::simulate},
    {"", "--json", "", "print one JSON object per command", OptionId::json},
    {"-v", "--verbose", "", "show the library's trace lines and the bytes on the wire on stderr", OptionId::verbose},
    {"", "--apply", "FILE", "watch: the profile to apply to each new port", OptionId::apply},
    {"", "--log", "FILE", "watch: append a CSV row per unit to FILE", OptionId::log},
    {"", "--port-dir", "DIR", "watch: the ports are the entries of DIR (default: the system's)", OptionId::port_dir},
    {"-h", "--help", "", "print this help", OptionId::help},
    {"", "--version", "", "print the version", OptionId::version},
};

const OptionSpec *find_option(std::string_view token) {
    for (const OptionSpec &option : kOptions) {
        if (token == option.long_name || (!option.short_name.empty() && token == option.short_name)) {
            return &option;
        }
    }
    return nullptr;
}

std::vector<std::string_view> split_words(std::string_view words) {
    std::vector<std::string_view> out;
    while (!words.empty()) {
        const auto blank = words.find(' ');
        out.push_back(words.substr(0, blank));
        words = blank == std::string_view::npos ? std::string_view{} : words.substr(blank + 1);
    }
    return out;
}

// The command whose words match the most tokens from position `at`.
const CommandSpec *match_command(const std::vector<std::string_view> &tokens, std::size_t at, std::size_t &word_count) {
    const CommandSpec *best = nullptr;
    word_count = 0;
    for (const CommandSpec &spec : commands()) {
        const auto words = split_words(spec.words);
        if (words.size() <= word_count || at + words.size() > tokens.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < words.size() && same; ++i) same = tokens[at + i] == words[i];
        if (same) {
            best = &spec;
            word_count = words.size();
        }
    }
    return best;
}

// A word from the command line in a message, quoted and safe to print.
std::string quoted(std::string_view token) { return "'" + terminal_text(token) + "'"; }

struct Number {
    long long value = 0;
    bool out_of_range = false;  // a number, but beyond what any operand takes
};

// Decimal with an optional sign, or hex after "0x", as Sedrake's boxes take them.
std::optional<Number> parse_number(std::string_view token) {
    const tandor_tools::TypedNumber typed = tandor_tools::parse_typed_number(token);
    using Kind = tandor_tools::TypedNumber::Kind;
    if (typed.kind != Kind::number && typed.kind != Kind::too_large) return std::nullopt;
    return Number{typed.value, typed.kind == Kind::too_large};
}

// What a command's first words need next, from the table: "a setting" after
// get and set, else "one of".
struct FollowNoun {
    std::string_view words;
    std::string_view noun;
};
constexpr FollowNoun kFollowNouns[] = {{"get", "a setting"}, {"set", "a setting"}};

// For tokens that begin one or more commands without naming one whole (e.g.
// "get" alone, or "get temp"): what may follow, e.g. "'get' needs a setting:
// dist, lot, lux, saved". Empty when no command begins so.
std::string missing_word(const std::vector<std::string_view> &tokens, std::size_t at) {
    std::vector<std::string_view> prefix;
    std::vector<std::string_view> next;
    for (std::size_t length = 1; at + length <= tokens.size(); ++length) {
        std::vector<std::string_view> followers;
        for (const CommandSpec &spec : commands()) {
            const auto words = split_words(spec.words);
            if (words.size() <= length) continue;
            if (!std::equal(words.begin(), words.begin() + long(length), tokens.begin() + long(at))) continue;
            if (std::find(followers.begin(), followers.end(), words[length]) == followers.end())
                followers.push_back(words[length]);
        }
        if (followers.empty()) break;
        prefix.assign(tokens.begin() + long(at), tokens.begin() + long(at + length));
        next = followers;
    }
    if (prefix.empty()) return {};
    std::string words;
    for (const std::string_view word : prefix) words += (words.empty() ? "" : " ") + std::string(word);
    std::string_view noun = "one of";
    for (const FollowNoun &entry : kFollowNouns) {
        if (entry.words == words) noun = entry.noun;
    }
    std::string text = "'" + words + "' needs " + std::string(noun) + ":";
    for (std::size_t i = 0; i < next.size(); ++i) text += (i ? ", " : " ") + std::string(next[i]);
    const std::size_t after = at + prefix.size();
    if (after < tokens.size()) text += " (not " + quoted(tokens[after]) + ")";
    return text;
}

std::string range_text(const Operand &operand) {
    return std::to_string(operand.min) + " to " + std::to_string(operand.max);
}

std::string take_operand(const Operand &operand, std::string_view token, Invocation &call, std::size_t index,
                         bool only) {
    call.shown += ' ';
    call.shown += token;
    if (operand.text) {
        if (token.empty()) return std::string(operand.name) + " is empty";
        if (operand.max > 0 && token.size() > std::size_t(operand.max)) {
            return std::string(operand.name) + " is " + std::to_string(token.size()) +
                   " bytes; one command takes at most " + std::to_string(operand.max) +
                   " (a port that stalls may hold a write 100 ms a byte)";
        }
        call.text = std::string(token);
        return {};
    }
    const auto number = parse_number(token);
    if (!number) return quoted(token) + " is not a number";
    if (number->out_of_range || number->value < operand.min || number->value > operand.max) {
        // A command's one operand needs no name: "set dist: 300 is out of range".
        return tandor_tools::out_of_range_text(only ? "" : operand.name, terminal_text(token), operand.min,
                                               operand.max);
    }
    call.numbers[index] = number->value;
    return {};
}

std::string take_option(const OptionSpec &option, std::string_view value, Options &options) {
    switch (option.id) {
        case OptionId::port:
            if (value.empty()) return "-p: " + port_failure_words(int(tandor::kNoNameError));
            options.ports.emplace_back(value);
            options.port = options.ports.front();
            return {};
        case OptionId::baud: {
            const auto baud = parse_number(value);
            if (!baud || baud->out_of_range || baud->value < 1 || baud->value > std::numeric_limits<int>::max()) {
                return quoted(value) + " is not a baud rate";
            }
            options.baud = int(baud->value);
            return {};
        }
        case OptionId::verbose: options.verbose = true; return {};
        case OptionId::json: options.json = true; return {};
        case OptionId::simulate: options.simulate = true; return {};
        case OptionId::help: options.help = true; return {};
        case OptionId::version: options.version = true; return {};
        case OptionId::apply: options.apply_file = std::string(value); return {};
        case OptionId::log: options.log_file = std::string(value); return {};
        case OptionId::port_dir: options.port_dir = std::string(value); return {};
    }
    return {};
}

std::string parse_into(const std::vector<std::string_view> &tokens, Options &options) {
    for (std::size_t at = 0; at < tokens.size();) {
        const std::string_view token = tokens[at];
        if (const OptionSpec *option = find_option(token)) {
            std::string_view value;
            if (!option->value_name.empty()) {
                if (at + 1 >= tokens.size()) return std::string(token) + " needs " + std::string(option->value_name);
                value = tokens[++at];
            }
            if (auto error = take_option(*option, value, options); !error.empty()) return error;
            ++at;
            continue;
        }
        std::size_t word_count = 0;
        const CommandSpec *spec = match_command(tokens, at, word_count);
        if (!spec) {
            if (token.substr(0, 1) == "-") return "unknown option " + quoted(token);
            // "get" is known: what it lacks is the word after it.
            const std::string missing = missing_word(tokens, at);
            return missing.empty() ? "unknown command " + quoted(token) : missing;
        }
        Invocation call;
        call.spec = spec;
        call.shown = std::string(spec->words);
        at += word_count;
        for (std::size_t i = 0; i < spec->operand_count(); ++i, ++at) {
            const Operand &operand = spec->operands[i];
            if (operand.optional &&
                (at >= tokens.size() || find_option(tokens[at]) || match_command(tokens, at, word_count))) {
                break;
            }
            if (at >= tokens.size()) return std::string(spec->words) + ": missing " + std::string(operand.name);
            if (auto error = take_operand(operand, tokens[at], call, i, spec->operand_count() == 1); !error.empty()) {
                return std::string(spec->words) + ": " + error;
            }
        }
        options.invocations.push_back(std::move(call));
    }
    return {};
}

// Whether two -p names lead to one device: the same name or spelling (COM5,
// \\.\com5), a name and its path below /dev, or two links to one device
// (where the system numbers files).
bool same_port(const std::string &a, const std::string &b) {
    const auto path = [](const std::string &name) {
        return name.find_first_of("/\\") == std::string::npos ? "/dev/" + name : name;
    };
    struct stat first {
    }, second{};
    const bool numbered = stat(path(a).c_str(), &first) == 0 && stat(path(b).c_str(), &second) == 0 &&
                          first.st_ino != 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return port_spelling(a) == port_spelling(b) || path(a) == path(b) || numbered;
}

// The command that runs alone on this line, if one does.
const CommandSpec *alone_command(const Options &options) {
    for (const Invocation &call : options.invocations) {
        if (call.spec->alone) return call.spec;
    }
    return nullptr;
}

// What the options and commands ask of each other, once each is well formed.
std::string usage_error(const Options &options) {
    const bool watch_options = !options.apply_file.empty() || !options.log_file.empty() || !options.port_dir.empty();
    const CommandSpec *alone = alone_command(options);
    const std::string_view command = alone ? alone->words : std::string_view{};
    if (command != "watch" && watch_options) return "--apply, --log and --port-dir belong to watch";
    if (alone && options.invocations.size() > 1) return std::string(command) + " runs alone, without other commands";
    if (command == "ports") return !options.ports.empty() || options.simulate ? "ports takes no port" : "";
    if (command == "watch") {
        if (options.simulate) return "watch waits for real ports; it excludes --simulate";
        return options.apply_file.empty() ? "watch needs --apply FILE" : "";
    }
    if (options.ports.size() > 1 && command != "apply") {
        return command == "dump" ? "dump reads one port" : "several ports (-p) work only with apply";
    }
    for (std::size_t i = 0; i < options.ports.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (same_port(options.ports[i], options.ports[j])) {
                return "the port " + shown_name(options.ports[i]) + " is named twice (-p " +
                       shown_name(options.ports[j]) + "); each port takes one unit";
            }
        }
    }
    if (options.simulate && !options.ports.empty()) return "-p and --simulate exclude each other";
    if (!options.simulate && options.ports.empty()) return "no port given (-p PORT, or --simulate)";
    if (options.invocations.empty()) return "no command given";
    return "";
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string_view> &arguments) {
    ParsedCommandLine parsed;
    Options &options = parsed.options;
    parsed.error = parse_into(arguments, options);
    if (!parsed.error.empty() || options.help || options.version) return parsed;
    parsed.error = usage_error(options);
    return parsed;
}

bool runs_alone(const Options &options) { return alone_command(options) != nullptr; }

bool wants_json(const std::vector<std::string_view> &arguments) {
    return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

std::string usage_text() {
    std::string text =
        "Usage: tandorctl -p PORT [-b BAUD] [--json] [-v] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
        "       tandorctl --simulate COMMAND ...\n"
        "       tandorctl -p PORT [-p PORT]... apply FILE\n"
        "       tandorctl [-p PORT]... watch --apply FILE [--log CSV] [--port-dir DIR]\n"
        "       tandorctl ports\n"
        "Talks to the radar lamp controller; the commands run in order on one open port.\n"
        "\nOptions:\n";
    auto column = [&text](std::string left, std::string_view summary) {
        left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
        text += "  " + left + std::string(summary) + "\n";
    };
    for (const OptionSpec &option : kOptions) {
        std::string left = option.short_name.empty() ? "    " : std::string(option.short_name) + ", ";
        left += std::string(option.long_name);
        if (!option.value_name.empty()) left += " " + std::string(option.value_name);
        column(left, option.summary);
    }
    text += "\nCommands:\n";
    for (const CommandSpec &spec : commands()) {
        std::string left(spec.words);
        std::string ranges;
        for (std::size_t i = 0; i < spec.operand_count(); ++i) {
            const Operand &operand = spec.operands[i];
            left += operand.optional ? " [" + std::string(operand.name) + "]" : " " + std::string(operand.name);
            // 32-bit lamp addresses are described once below the table.
            if (!operand.text && operand.max <= 65535) {
                ranges += (ranges.empty() ? " (" : ", ") + std::string(operand.name) + " " + range_text(operand);
            }
        }
        column(left, std::string(spec.summary) + ranges + (ranges.empty() ? "" : ")"));
    }
    text +=
        "\nNumbers are decimal or 0x hex; AREA GROUP ADDR are 32-bit signed.\n"
        "Values go to stdout one per line; messages go to stderr.\n"
        "\nExit codes:\n"
        "  0  done. light, radar, save and clear are not acknowledged by the controller:\n"
        "     for them 0 means the request was written to the port, not that it took\n"
        "     (get saved reads the flag; a dead line shows on the next get)\n"
        "  1  the port could not be opened or written, or went away\n"
        "  2  usage error, or a profile that does not read: nothing was sent\n"
        "  3  the controller did not answer\n"
        "  4  the controller answered a text command with other than OK\n"
        "  5  the controller's answer was damaged or not for the command sent\n"
        "  6  a setting read back differs from the value written (apply)\n"
        "  7  a file could not be written (dump's FILE, a row of watch's --log)\n"
        "The first failing command ends the run.\n";
    return text;
}

}  // namespace tandorctl
