// How the C++ tools read a command line: one scanner, so that every tool
// takes "--name VALUE" and "--name=VALUE" alike and reads "-h" as "--help",
// and helpers for the answers and refusals the CPU tools give before any
// file or port is touched, so that a mistyped option never passes for a run.
// Each tool keeps its own wording of what is wrong. Not part of the installed
// library: it prints.
#pragma once

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolargs
{

// One argument as the scanner reads it.
struct Argument
{
    // The argument as typed ("--only=add", "-h"), for the lines that quote it.
    std::string_view text;
    // Empty for a word: a path, a host, "-", or anything after "--" where the
    // tool takes "--" as the end of its options. Otherwise the option's name:
    // "--only" from "--only=add" as from "--only add", "--help" from "-h", and
    // the whole text for an option the tool does not take.
    std::string_view name;
    // One of the tool's options. A flag written with "=VALUE" is not.
    bool known = false;
    // For an option that takes a value: whether it has one (it may be empty),
    // and the value, from after '=' or else the next argument, whatever that is.
    bool hasValue = false;
    std::string_view value;

    bool isWord() const { return name.empty(); }
};

class Scanner
{
public:
    // `flags` take no value; `valued` take one. With `dashDashEnds`, "--"
    // makes every later argument a word; without it "--" is an unknown option.
    Scanner(std::span<const std::string_view> arguments, std::initializer_list<std::string_view> flags,
            std::initializer_list<std::string_view> valued, bool dashDashEnds = false)
        : args(arguments), flagNames(flags), valuedNames(valued), endsWithDashDash(dashDashEnds)
    {
    }

    // The next argument; false after the last.
    bool next(Argument& out)
    {
        for (;;)
        {
            if (at == args.size())
            {
                return false;
            }
            const std::string_view text = args[at++];
            out = Argument{};
            out.text = text;
            if (ended || text == "-" || !text.starts_with('-'))
            {
                return true;
            }
            if (text == "--" && endsWithDashDash)
            {
                ended = true;
                continue;
            }
            if (text == "-h")
            {
                out.name = "--help";
                out.known = has(flagNames, out.name);
                return true;
            }
            const std::size_t equals = text.starts_with("--") ? text.find('=') : std::string_view::npos;
            const std::string_view name = text.substr(0, equals);
            if (has(valuedNames, name))
            {
                out.name = name;
                out.known = true;
                if (equals != std::string_view::npos)
                {
                    out.hasValue = true;
                    out.value = text.substr(equals + 1);
                }
                else if (at < args.size())
                {
                    out.hasValue = true;
                    out.value = args[at++];
                }
                return true;
            }
            out.name = text;
            out.known = equals == std::string_view::npos && has(flagNames, text);
            return true;
        }
    }

    // How many arguments have been read, values included.
    std::size_t consumed() const { return at; }
    std::size_t size() const { return args.size(); }

private:
    static bool has(const std::vector<std::string_view>& names, std::string_view name)
    {
        return std::ranges::find(names, name) != names.end();
    }

    std::span<const std::string_view> args;
    std::vector<std::string_view> flagNames;
    std::vector<std::string_view> valuedNames;
    bool endsWithDashDash;
    bool ended = false;
    std::size_t at = 0;
};

// The arguments after the program's name.
inline std::vector<std::string_view> arguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string_view>(argv + 1, argv + argc) : std::vector<std::string_view>{};
}

// "TOOL: PROBLEM (TOOL --help shows the usage)" on standard error; returns 2.
inline int refuse(const char* tool, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", tool, problem.c_str(), tool);
    return 2;
}

// The problem with an argument the tool does not take here: an option it
// does not know, or a word or a known option where it takes none.
inline std::string refusal(const Argument& argument)
{
    const bool unknown = !argument.isWord() && !argument.known;
    return std::string(unknown ? "unknown option " : "unexpected argument ") + std::string(argument.text);
}

// --help prints `usage`, --version "TOOL VERSION"; a failed write is status 1.
inline int answer(const char* tool, std::string_view usage, std::string_view option)
{
    if (option == "--help")
    {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
    }
    else
    {
        std::printf("%s %s\n", tool, PROBE_VERSION);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The CPU tools' first look at an argument that the scanner has just read:
// the status to leave with for an option the tool does not know, and for
// --help and --version, which answer as the only argument and are refused
// anywhere else; nothing for any other argument.
inline std::optional<int> answerOrRefuse(const char* tool, std::string_view usage, Scanner& scanner,
                                         const Argument& argument)
{
    if (!argument.known)
    {
        return refuse(tool, refusal(argument));
    }
    if (argument.name != "--help" && argument.name != "--version")
    {
        return std::nullopt;
    }
    if (scanner.consumed() != 1)
    {
        return refuse(tool, refusal(argument));
    }
    Argument extra;
    return scanner.next(extra) ? refuse(tool, refusal(extra)) : answer(tool, usage, argument.name);
}

} // namespace toolargs
