// shader-lister's command line: the options and the file to list.
#pragma once

#include "shader-lister/driver.h"

#include <string>
#include <string_view>
#include <vector>

namespace shader_lister
{

inline constexpr std::string_view usageLine = "Usage: shader-lister [--raw vertex|pixel] [--sections LIST] FILE";

// The text --help prints.
std::string helpText();

struct CommandLine
{
    ListOptions options{};
    bool help = false;
    // The file to list, "-" for standard input; empty when none was given.
    // Arguments after the first file are ignored.
    std::string path;
};

// Reads the arguments after the program's name. False on an unknown option or
// a bad value, with `error` set to a one-line message.
bool parseCommandLine(const std::vector<std::string_view>& arguments, CommandLine& line, std::string& error);

} // namespace shader_lister
