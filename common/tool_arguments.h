// What the CPU tools do with a command line before they run: answer a lone
// --help or --version, or refuse an argument with one line and status 2,
// before any file or port is touched, so that a mistyped option never passes
// for a run. Not part of the installed library: it prints.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace toolargs
{

// "TOOL: PROBLEM (TOOL --help shows the usage)" on standard error; returns 2.
inline int refuse(const char* tool, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", tool, problem.c_str(), tool);
    return 2;
}

// The problem with an argument the tool does not take: an option it does
// not know, or a word where it takes none.
inline std::string refusal(std::string_view argument, bool knownOption)
{
    const bool option = argument.starts_with('-') && !knownOption;
    return std::string(option ? "unknown option " : "unexpected argument ") + std::string(argument);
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

} // namespace toolargs
