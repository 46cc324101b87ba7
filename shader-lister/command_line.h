// shader-lister's command line: the options and the file to list.
#pragma once

#include "shader-lister/driver.h"

#include <string>
#include <string_view>
#include <vector>

namespace shader_lister
{

inline constexpr std::string_view usageLine =
    "Usage: shader-lister [--raw vertex|pixel] [--sections LIST] [--shader N] [--words] FILE";

// The text --help prints.
std::string helpText();

// The line --version prints.
inline constexpr std::string_view versionLine = "shader-lister " PROBE_VERSION;

struct CommandLine
{
    ListOptions options{};
    bool help = false;
    bool version = false;
    // The file to list, "-" for standard input; empty when none was given.
    std::string path;
};

// Reads the arguments after the program's name. False on an unknown option, a
// bad value or a second file, with `error` set to a one-line message.
bool parseCommandLine(const std::vector<std::string_view>& arguments, CommandLine& line, std::string& error);

} // namespace shader_lister
