// Options may come before or after the file, as "--name value" or
// "--name=value"; "--" ends the options, so that a file whose name starts with
// a dash can still be named.
#include "shader-lister/command_line.h"

#include "common/tool_arguments.h"

#include <fmt/format.h>

#include <charconv>
#include <cstddef>

namespace shader_lister
{
namespace
{

// Matches the two kinds exactly, case included, and changes nothing but the input kind. A refused
// value leaves the options as they were; a repeated --raw overwrites the earlier choice.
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

// The names are gathered in a local set that starts all off, so the list replaces the default
// sections rather than adding to them. The options are written only after the last name is
// accepted. Order and repeats within the list make no difference.
bool parseSections(std::string_view list, ListOptions& options, std::string& error)
{
    Sections sections{false, false, false, false};
    // The bound is <= so that an empty name at the end is still looked at and refused. For "hlsl,"
    // the comma is at 4, start becomes 5, which equals the size, and the empty name there is an
    // error. For "hlsl" start also becomes 5, but the size is 4 and the loop ends.
    for (size_t start = 0; start <= list.size();)
    {
        // With no comma left, find returns npos; the min turns that into the end of the list,
        // which also keeps comma + 1 from wrapping to 0 and starting over.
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
    // Copied one by one because the same struct holds the words flag: assigning it whole would
    // undo a --words given earlier on the command line.
    options.sections.disassembly = sections.disassembly;
    options.sections.blocks = sections.blocks;
    options.sections.hlsl = sections.hlsl;
    options.sections.shader = sections.shader;
    return true;
}

bool parseShader(std::string_view value, ListOptions& options, std::string& error)
{
    uint32_t number = 0;
    const char* end = value.data() + value.size();
    const std::from_chars_result read = std::from_chars(value.data(), end, number);
    // from_chars stops at the first character it can't use, so "12x" reads 12 and is caught by the
    // pointer falling short of the end. Empty text, a sign, a leading space or a number past 32
    // bits fails too. Zero is refused because ListOptions uses it for "every block".
    if (read.ec != std::errc() || read.ptr != end || number == 0)
    {
        error = fmt::format("Bad shader number for --shader: \"{}\" (1 is the first shader block)", value);
        return false;
    }
    options.shader = number;
    return true;
}

} // namespace

std::string helpText()
{
    // The only placeholder takes usageLine. A literal brace added to this text would have to be
    // doubled for fmt.
    return fmt::format("{}\n"
                       "Lists every vertex and pixel shader program of a gsh file: its disassembly,\n"
                       "its block listing and its HLSL translation. FILE - reads standard input.\n"
                       "  --raw vertex|pixel  FILE holds the little-endian microcode words of one program\n"
                       "  --sections LIST     prints only the sections named, in their usual order;\n"
                       "                      LIST is comma-separated: disassembly,blocks,hlsl,shader\n"
                       "                      (shader, a complete HLSL shader, is not printed unless named)\n"
                       "  --shader N          lists only the Nth shader block of the file (1 is the first)\n"
                       "  --words             leads every Disassembly line with the byte offset and the\n"
                       "                      two words of its slot, and each shader with a line that\n"
                       "                      names its block, stage and size\n"
                       "  --help, -h          prints this text\n"
                       "  --version           prints the tool's name and version\n"
                       "Exit status: 0 when the whole file was listed; 255 (-1) with one line for a bad\n"
                       "command line, a file that cannot be read, a wrong magic or a truncated container,\n"
                       "a raw file that holds no whole program, a shader number past the last shader\n"
                       "block, a program too large to list, or a listing that cannot be written.\n",
                       usageLine);
}

// Fills the line as it goes, so after a false return it may hold part of the arguments. A missing
// file is no error here: the path stays empty and runShaderLister prints the usage line.
bool parseCommandLine(const std::vector<std::string_view>& arguments, CommandLine& line, std::string& error)
{
    toolargs::Scanner scanner(arguments, {"--help", "--version", "--words"}, {"--raw", "--sections", "--shader"}, true);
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
        if (argument.name == "--words")
        {
            line.options.sections.words = true;
            continue;
        }
        // The scan goes on after these, so a bad argument further along still fails the run
        // instead of printing the help or version.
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
        // Anything that is neither --raw nor --sections goes to parseShader, so a new option that
        // takes a value needs its own branch here as well as its name in the scanner's list.
        const bool parsed = argument.name == "--raw"        ? parseRaw(argument.value, line.options, error)
                            : argument.name == "--sections" ? parseSections(argument.value, line.options, error)
                                                            : parseShader(argument.value, line.options, error);
        if (!parsed)
        {
            return false;
        }
    }
    return true;
}

} // namespace shader_lister
