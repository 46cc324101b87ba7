// Options may come before or after the file, as "--name value" or
// "--name=value"; "--" ends the options, so that a file whose name starts with
// a dash can still be named.
#include "shader-lister/command_line.h"

#include "common/tool_arguments.h"

#include <fmt/format.h>

#include <cstddef>

namespace shader_lister
{
namespace
{

bool parseRaw(std::string_view value, ListOptions& options, std::string& error)
{
    if (value == "vertex")
    {
        options.input = InputKind::RawVertex;
        return true;
    }
    if (value == "pixel")
    {
        options.input = InputKind::RawPixel;
        return true;
    }
    error = fmt::format("Unknown program kind for --raw: \"{}\" (vertex or pixel)", value);
    return false;
}

bool parseSections(std::string_view list, ListOptions& options, std::string& error)
{
    Sections sections{false, false, false, false};
    for (size_t start = 0; start <= list.size();)
    {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view name = list.substr(start, comma - start);
        if (name == "disassembly")
        {
            sections.disassembly = true;
        }
        else if (name == "blocks")
        {
            sections.blocks = true;
        }
        else if (name == "hlsl")
        {
            sections.hlsl = true;
        }
        else if (name == "shader")
        {
            sections.shader = true;
        }
        else
        {
            error = fmt::format("Unknown section in --sections: \"{}\" (disassembly, blocks, hlsl or shader)", name);
            return false;
        }
        start = comma + 1;
    }
    options.sections = sections;
    return true;
}

} // namespace

std::string helpText()
{
    return fmt::format("{}\n"
                       "Lists every vertex and pixel shader program of a gsh file: its disassembly,\n"
                       "its block listing and its HLSL translation. FILE - reads standard input.\n"
                       "  --raw vertex|pixel  FILE holds the microcode words of one program\n"
                       "  --sections LIST     prints only the sections named, in their usual order;\n"
                       "                      LIST is comma-separated: disassembly,blocks,hlsl,shader\n"
                       "                      (shader, a complete HLSL shader, is not printed unless named)\n"
                       "  --help, -h          prints this text\n"
                       "  --version           prints the tool's name and version\n",
                       usageLine);
}

bool parseCommandLine(const std::vector<std::string_view>& arguments, CommandLine& line, std::string& error)
{
    toolargs::Scanner scanner(arguments, {"--help", "--version"}, {"--raw", "--sections"}, true);
    for (toolargs::Argument argument; scanner.next(argument);)
    {
        if (argument.isWord())
        {
            if (!line.path.empty())
            {
                // Listing one of two named files would pass for listing both.
                error = fmt::format("Unexpected second file {} (shader-lister lists one FILE)", argument.text);
                return false;
            }
            line.path = argument.text;
            continue;
        }
        if (!argument.known)
        {
            error = fmt::format("Unknown option {} (shader-lister --help lists the options)", argument.text);
            return false;
        }
        if (argument.name == "--help" || argument.name == "--version")
        {
            (argument.name == "--help" ? line.help : line.version) = true;
            continue;
        }
        if (!argument.hasValue)
        {
            error = fmt::format("Option {} needs a value (shader-lister --help lists the options)", argument.name);
            return false;
        }
        if (!(argument.name == "--raw" ? parseRaw(argument.value, line.options, error)
                                       : parseSections(argument.value, line.options, error)))
        {
            return false;
        }
    }
    return true;
}

} // namespace shader_lister
