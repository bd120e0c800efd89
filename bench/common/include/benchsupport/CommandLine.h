#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace benchsupport {

// An option a benchmark takes: a name followed by a value, or a value alone in its place on the
// command line when the name is empty.
struct CommandOption {
    enum class Value {
        count,  // a whole number above 0
        text,   // anything
        choice, // one of `choices`
        none,   // the name alone
        rest,   // the rest of the line, read by the benchmark itself (the way it starts its children)
    };
    std::string_view name;
    Value value = Value::count;
    std::vector<std::string_view> choices = {};
};

// The options, said briefly: `count("--runs")`, or `count()` for a count alone in its place.
namespace options {
inline CommandOption count(std::string_view name = {})
{
    return {name, CommandOption::Value::count};
}
inline CommandOption text(std::string_view name = {})
{
    return {name, CommandOption::Value::text};
}
inline CommandOption choice(std::string_view name, std::vector<std::string_view> choices)
{
    return {name, CommandOption::Value::choice, std::move(choices)};
}
inline CommandOption flag(std::string_view name)
{
    return {name, CommandOption::Value::none};
}
inline CommandOption rest(std::string_view name)
{
    return {name, CommandOption::Value::rest};
}
} // namespace options

// Whether `text` is a whole number above 0.
inline bool isCount(std::string_view text)
{
    return !text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })
        && std::atoi(std::string(text).c_str()) > 0;
}

// Checks a benchmark's command line before anything is measured. With --help or -h anywhere it
// prints `usage` and gives 0; an option it does not take, a value missing or not of its kind, or a
// value alone beyond those it takes is said in one line on standard error, and gives 2. Nothing
// when the line is good: the benchmark goes on and reads it as before.
inline std::optional<int> checkCommandLine(int argc, char** argv, std::string_view usage,
                                           const std::vector<CommandOption>& options)
{
    const std::string program = argc > 0 ? std::string(argv[0]).substr(std::string(argv[0]).rfind('/') + 1) : "bench";
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::printf("%.*s\n", int(usage.size()), usage.data());
            return 0;
        }
    }
    const auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program.c_str(), why.c_str());
        return 2;
    };
    const auto fits = [](const CommandOption& option, std::string_view value) {
        switch (option.value) {
        case CommandOption::Value::count:
            return isCount(value);
        case CommandOption::Value::choice:
            return std::find(option.choices.begin(), option.choices.end(), value) != option.choices.end();
        default:
            return true;
        }
    };
    auto bare = options.begin();
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto named = std::find_if(options.begin(), options.end(), [&](const CommandOption& option) {
            return !option.name.empty() && option.name == argument;
        });
        if (named != options.end()) {
            if (named->value == CommandOption::Value::rest)
                return std::nullopt;
            if (named->value == CommandOption::Value::none)
                continue;
            if (++i == argc)
                return refuse("no value after " + std::string(argument));
            if (!fits(*named, argv[i]))
                return refuse("bad value for " + std::string(argument) + ": " + argv[i]);
            continue;
        }
        bare = std::find_if(bare, options.end(), [](const CommandOption& option) { return option.name.empty(); });
        if (argument.starts_with("-") || bare == options.end())
            return refuse("unknown argument " + std::string(argument));
        if (!fits(*bare, argument))
            return refuse("bad value: " + std::string(argument));
        ++bare;
    }
    return std::nullopt;
}

} // namespace benchsupport
