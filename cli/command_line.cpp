#include "command_line.h"

#include "escape.h"
#include "message_texts.h"
#include "port_failure.h"
#include "port_name.h"
#include "typed_number.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <limits>
#include <optional>

namespace tandorctl {
namespace {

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
const CommandInfo *match_command(const std::vector<std::string_view> &tokens, std::size_t at, std::size_t &word_count) {
    const CommandInfo *best = nullptr;
    word_count = 0;
    for (const CommandInfo &command : commands()) {
        const auto words = split_words(command.words);
        if (words.size() <= word_count || at + words.size() > tokens.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < words.size() && same; ++i) same = tokens[at + i] == words[i];
        if (same) {
            best = &command;
            word_count = words.size();
        }
    }
    return best;
}

// A word from the command line in a message, quoted and safe to print.
std::string in_quotes(std::string_view token) { return "'" + terminal_text(token) + "'"; }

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
        for (const CommandInfo &command : commands()) {
            const auto words = split_words(command.words);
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
    if (after < tokens.size()) text += " (not " + in_quotes(tokens[after]) + ")";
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
    if (!number) return in_quotes(token) + " is not a number";
    if (number->out_of_range || number->value < operand.min || number->value > operand.max) {
        // A command's one operand needs no name: "set dist: 300 is out of range".
        return tandor_tools::out_of_range_text(only ? "" : operand.name, terminal_text(token), operand.min,
                                               operand.max);
    }
    call.numbers[index] = number->value;
    return {};
}

// The commands and their operands, from the words the option parser left.
std::string parse_commands(const std::vector<std::string> &words, Options &options) {
    const std::vector<std::string_view> tokens(words.begin(), words.end());
    for (std::size_t at = 0; at < tokens.size();) {
        const std::string_view token = tokens[at];
        std::size_t word_count = 0;
        const CommandInfo *command = match_command(tokens, at, word_count);
        if (!command) {
            if (token.substr(0, 1) == "-") return "unknown option " + in_quotes(token);
            // "get" is known: what it lacks is the word after it.
            const std::string missing = missing_word(tokens, at);
            return missing.empty() ? "unknown command " + in_quotes(token) : missing;
        }
        Invocation call;
        call.command = command;
        call.shown = std::string(command->words);
        at += word_count;
        for (std::size_t i = 0; i < command->operand_count(); ++i, ++at) {
            const Operand &operand = command->operands[i];
            if (operand.optional && (at >= tokens.size() || match_command(tokens, at, word_count))) break;
            if (at >= tokens.size()) return std::string(command->words) + ": missing " + std::string(operand.name);
            if (auto error = take_operand(operand, tokens[at], call, i, command->operand_count() == 1);
                !error.empty()) {
                return std::string(command->words) + ": " + error;
            }
        }
        options.invocations.push_back(std::move(call));
    }
    return {};
}

// -b: decimal or 0x hex as the operands, handed on in decimal.
const CLI::Validator kBaudRate(
    [](std::string &value) -> std::string {
        const auto baud = parse_number(value);
        if (!baud || baud->out_of_range || baud->value < 1 || baud->value > std::numeric_limits<int>::max()) {
            return in_quotes(value) + " is not a baud rate";
        }
        value = std::to_string(baud->value);
        return {};
    },
    "");

const CLI::Validator kPortName(
    [](const std::string &value) -> std::string {
        return value.empty() ? "-p: " + port_failure_words(int(tandor::kNoNameError)) : "";
    },
    "");

// The usage lines first, then the options; the commands and exit codes
// follow in the footer.
class HelpLayout : public CLI::Formatter {
public:
    HelpLayout() { column_width(34); }
    std::string make_description(const CLI::App *) const override { return {}; }
    std::string make_usage(const CLI::App *app, std::string) const override {
        return "Usage: tandorctl -p PORT [-b BAUD] [--json] [-v] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
               "       tandorctl --simulate COMMAND ...\n"
               "       tandorctl -p PORT [-p PORT]... apply FILE\n"
               "       tandorctl [-p PORT]... watch --apply FILE [--log CSV] [--port-dir DIR]\n"
               "       tandorctl ports\n" +
               app->get_description() + "\n";
    }
};

std::string commands_text();

// The options; what is left (commands, their operands, unknown options)
// stays in order for parse_commands. A value may follow its option as the
// next word or after "=".
void add_options(CLI::App &app, Options &options) {
    app.description("Talks to the radar lamp controller; the commands run in order on one open port.");
    app.formatter(std::make_shared<HelpLayout>());
    app.footer(commands_text());
    app.set_help_flag();
    app.allow_extras();
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    app.add_option("-p,--port", options.ports, std::string(kPortSummary))
        ->type_name("PORT")
        ->option_text("PORT")  // one port each time, though -p may come again
        ->allow_extra_args(false)
        ->check(kPortName);
    app.add_option("-b,--baud", options.baud, "baud rate (default 9600)")
        ->type_name("BAUD")
        ->transform(kBaudRate)
        ->multi_option_policy(last);
    app.add_flag("--simulate", options.simulate, "run against a simulated controller instead of -p");
    app.add_flag("--json", options.json, "print one JSON object per command");
    app.add_flag("-v,--verbose", options.verbose, "show the library's trace lines and the bytes on the wire on stderr");
    app.add_option("--apply", options.apply_file, "watch: the profile to apply to each new port")
        ->type_name("FILE")
        ->multi_option_policy(last);
    app.add_option("--log", options.log_file, "watch: append a CSV row per unit to FILE")
        ->type_name("FILE")
        ->multi_option_policy(last);
    app.add_option("--port-dir", options.port_dir, "watch: the ports are the entries of DIR (default: the system's)")
        ->type_name("DIR")
        ->multi_option_policy(last);
    app.add_flag("-h,--help", options.help, "print this help");
    app.add_flag("--version", options.version, "print the version");
}

// A parser's refusal in tandorctl's words.
std::string parse_failure(const CLI::ParseError &error, const CLI::App &app,
                          const std::vector<std::string_view> &arguments) {
    const std::string text = error.what();
    // Only the last word can lack its value: the option takes the next word
    // whatever it is.
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) && !arguments.empty()) {
        const std::string last(arguments.back());
        if (const CLI::Option *option = app.get_option_no_throw(last); option && !option->get_type_name().empty()) {
            return last + " needs " + option->get_type_name();
        }
    }
    // A switch given a value it cannot read as yes or no ("--json=maybe").
    if (dynamic_cast<const CLI::ConversionError *>(&error)) {
        for (const std::string_view word : arguments) {
            const std::string name(word.substr(0, word.find('=')));
            const CLI::Option *option = app.get_option_no_throw(name);
            if (name.size() < word.size() && option && option->get_expected_max() == 0) {
                return name + " is a switch: it takes no value (not " + in_quotes(word.substr(name.size() + 1)) + ")";
            }
        }
    }
    // The parser puts the option's name before a check's message; the
    // messages here name the option themselves where it helps.
    if (dynamic_cast<const CLI::ValidationError *>(&error)) {
        const auto colon = text.find(": ");
        if (colon != std::string::npos) return text.substr(colon + 2);
    }
    // Any other refusal may quote a word as typed.
    return terminal_text(text);
}

// The command that runs alone on this line, if one does.
const CommandInfo *alone_command(const Options &options) {
    for (const Invocation &call : options.invocations) {
        if (call.command->alone) return call.command;
    }
    return nullptr;
}

// What the options and commands ask of each other, once each is well formed.
std::string usage_error(const Options &options) {
    const bool watch_options = !options.apply_file.empty() || !options.log_file.empty() || !options.port_dir.empty();
    const CommandInfo *alone = alone_command(options);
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
    if (options.simulate && !options.ports.empty()) return "-p and --simulate exclude each other";
    if (!options.simulate && options.ports.empty()) return "no port given (-p PORT, or --simulate)";
    if (options.invocations.empty()) return "no command given";
    return "";
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string_view> &arguments) {
    ParsedCommandLine parsed;
    Options &options = parsed.options;
    CLI::App app("", "tandorctl");
    add_options(app, options);
    // The parser takes the words last first. It reads "--port=" as "--port"
    // and would take the next word for its value: given apart, the empty
    // value stays empty and is refused as such.
    std::vector<std::string> words;
    for (auto word = arguments.rbegin(); word != arguments.rend(); ++word) {
        const bool empty_value = word->size() > 3 && word->substr(0, 2) == "--" && word->back() == '=' &&
                                 app.get_option_no_throw(std::string(word->substr(0, word->size() - 1)));
        if (empty_value) words.emplace_back();
        words.emplace_back(empty_value ? word->substr(0, word->size() - 1) : *word);
    }
    try {
        app.parse(words);
    } catch (const CLI::ParseError &error) {
        parsed.error = parse_failure(error, app, arguments);
        return parsed;
    }
    if (!options.ports.empty()) options.port = options.ports.front();
    parsed.error = parse_commands(app.remaining(), options);
    if (!parsed.error.empty() || options.help || options.version) return parsed;
    parsed.error = usage_error(options);
    return parsed;
}

bool runs_alone(const Options &options) { return alone_command(options) != nullptr; }

bool wants_json(const std::vector<std::string_view> &arguments) {
    return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

std::string usage_text() {
    Options unused;
    CLI::App app("", "tandorctl");
    add_options(app, unused);
    return app.help();
}

namespace {

std::string commands_text() {
    std::string text = "Commands:\n";
    auto column = [&text](std::string left, std::string_view summary) {
        left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
        text += "  " + left + std::string(summary) + "\n";
    };
    for (const CommandInfo &command : commands()) {
        std::string left(command.words);
        std::string ranges;
        for (std::size_t i = 0; i < command.operand_count(); ++i) {
            const Operand &operand = command.operands[i];
            left += operand.optional ? " [" + std::string(operand.name) + "]" : " " + std::string(operand.name);
            // 32-bit lamp addresses are described once below the table.
            if (!operand.text && operand.max <= 65535) {
                ranges += (ranges.empty() ? " (" : ", ") + std::string(operand.name) + " " + range_text(operand);
            }
        }
        column(left, std::string(command.summary) + ranges + (ranges.empty() ? "" : ")"));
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
        "The first failing command ends the run.";
    return text;
}

}  // namespace

}  // namespace tandorctl
