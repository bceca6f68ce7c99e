// tandorctl's command line: arguments split from the input at NUL bytes.
// Checked:
// - an accepted line has at least one command (unless it asks for help or
//   the version), never both ports and --simulate, one of them unless it
//   lists the ports or watches for new ones, a baud rate from 1
//   to INT_MAX, and every number within its operand's range;
// - an accepted line, written out again from what was parsed (options,
//   command words, numbers in decimal, texts verbatim), parses to the same;
// - a refused line says why.
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fuzz_check.h"

using namespace tandorctl;

namespace {

// Splits at each single space: "set dist" gives "set" and "dist". Two spaces in a row give an
// empty word, and text with no space gives one word.
std::vector<std::string> split_words(std::string_view words) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t blank; (blank = words.find(' ', start)) != std::string_view::npos; start = blank + 1)
        out.emplace_back(words.substr(start, blank - start));
    out.emplace_back(words.substr(start));
    return out;
}

// Rebuilds an argument list from what was parsed. -b is always written in decimal, even when the
// line had none, so its value must parse back unchanged. Each command is written as its words,
// then its operands in order.
std::vector<std::string> written_out(const Options &options) {
    std::vector<std::string> args;
    if (options.simulate) args.push_back("--simulate");
    for (const std::string &port : options.ports) args.insert(args.end(), {"-p", port});
    if (!options.apply_file.empty()) args.insert(args.end(), {"--apply", options.apply_file});
    if (!options.log_file.empty()) args.insert(args.end(), {"--log", options.log_file});
    if (!options.port_dir.empty()) args.insert(args.end(), {"--port-dir", options.port_dir});
    args.insert(args.end(), {"-b", std::to_string(options.baud)});
    if (options.json) args.push_back("--json");
    if (options.verbose) args.push_back("-v");
    for (const Invocation &call : options.invocations) {
        for (const std::string &word : split_words(call.command->words)) args.push_back(word);
        for (size_t i = 0; i < call.command->operand_count(); ++i) {
            const Operand &operand = call.command->operands[i];
            // An optional text operand left empty is not written at all. Number operands go out in
            // decimal, so a typed 0x10 comes back as 16.
            if (operand.text && operand.optional && call.text.empty()) continue;
            args.push_back(operand.text ? call.text : std::to_string(call.numbers[i]));
        }
    }
    return args;
}

ParsedCommandLine parse(const std::vector<std::string> &args) {
    // The views borrow from args, which lives through the whole call.
    std::vector<std::string_view> views(args.begin(), args.end());
    return parse_command_line(views);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> args;
    std::string current;
    // Each NUL ends an argument, and the piece after the last NUL is added when the input is not
    // empty. "a\0" thus gives "a" and "", and empty input gives no arguments.
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0) args.push_back(current);

    const ParsedCommandLine parsed = parse(args);
    const Options &options = parsed.options;
    // Only accepted lines are checked further; refused ones and requests for help or the version
    // end here.
    if (!parsed.error.empty() || options.help || options.version) return 0;

    FUZZ_CHECK(!options.invocations.empty(), "accepted without a command");
    FUZZ_CHECK(!(options.simulate && !options.ports.empty()), "port '%s' and --simulate", options.port.c_str());
    // port must mirror the first of ports, or be empty when there are none.
    FUZZ_CHECK(options.port == (options.ports.empty() ? std::string() : options.ports.front()), "first port '%s'",
               options.port.c_str());
    // Only the port list and the watch (which finds its ports) run without one.
    const std::string_view first_words = options.invocations.front().command->words;
    FUZZ_CHECK(options.simulate || !options.ports.empty() || first_words == "ports" || first_words == "watch",
               "'%s' accepted without a port", options.invocations.front().shown.c_str());
    FUZZ_CHECK(options.baud >= 1 && options.baud <= INT_MAX, "baud %d", options.baud);
    for (const Invocation &call : options.invocations) {
        // A command must have exactly one handler: alone or run, never both or neither.
        FUZZ_CHECK(call.command != nullptr && (call.command->alone != nullptr) != (call.command->run != nullptr),
                   "a command without one handler");
        // shown must begin with the command's own words.
        FUZZ_CHECK(call.shown.compare(0, call.command->words.size(), call.command->words) == 0, "shown '%s'",
                   call.shown.c_str());
        for (size_t i = 0; i < call.command->operand_count(); ++i) {
            const Operand &operand = call.command->operands[i];
            if (operand.text) {
                FUZZ_CHECK(operand.optional || !call.text.empty(), "an empty text operand in '%s'", call.shown.c_str());
            } else {
                // Every number operand must fall within its own min to max, both bounds included.
                FUZZ_CHECK(call.numbers[i] >= operand.min && call.numbers[i] <= operand.max,
                           "%lld outside %lld to %lld", call.numbers[i], operand.min, operand.max);
            }
        }
    }

    // The written-out line must be accepted and give the same options. Commands are compared by
    // identity, numbers and text; shown is not compared.
    const ParsedCommandLine again = parse(written_out(options));
    FUZZ_CHECK(again.error.empty(), "written out again, refused: %s", again.error.c_str());
    const Options &second = again.options;
    FUZZ_CHECK(second.ports == options.ports && second.baud == options.baud && second.simulate == options.simulate &&
                   second.json == options.json && second.verbose == options.verbose &&
                   second.apply_file == options.apply_file && second.log_file == options.log_file &&
                   second.port_dir == options.port_dir,
               "written out again, other options");
    FUZZ_CHECK(second.invocations.size() == options.invocations.size(), "written out again, %zu commands, not %zu",
               second.invocations.size(), options.invocations.size());
    for (size_t i = 0; i < options.invocations.size(); ++i) {
        const Invocation &a = options.invocations[i];
        const Invocation &b = second.invocations[i];
        FUZZ_CHECK(a.command == b.command && a.numbers == b.numbers && a.text == b.text,
                   "written out again, command %zu '%s' differs", i, a.shown.c_str());
    }
    return 0;
}
