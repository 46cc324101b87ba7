// cpu-probe-gen: writes one test file per covered instruction under tests/cpu/input/
// (or another directory), all of them or those named.
#include "common/printable.h"
#include "common/table_check.h"
#include "common/tool_arguments.h"
#include "cpu-probe-gen/generate_tests.h"
#include "cpu-probe-gen/probe_groups.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace cpuprobe;

namespace
{

constexpr std::string_view usage = "Usage: cpu-probe-gen [--only NAME[,NAME...]] [--output DIR]\n"
                                   "       cpu-probe-gen --help | --version\n"
                                   "\n"
                                   "Writes one test file per covered CPU instruction, 83 files in all, into\n"
                                   "tests/cpu/input/ under the current directory, which must exist. Each file is\n"
                                   "written under a temporary name and renamed into place when complete.\n"
                                   "\n"
                                   "  --only NAME,...   only these instructions' files (as add,fadd); may be given\n"
                                   "                    more than once\n"
                                   "  --output DIR      write into DIR, which must exist, instead of tests/cpu/input\n"
                                   "  --help            this text\n"
                                   "  --version         the tool's name and version\n"
                                   "\n"
                                   "Exit status: 0 when every file was written; 1 when a file cannot be written,\n"
                                   "with one line naming it; 2 for an unknown argument or a bad value, with one\n"
                                   "line and nothing written.\n";

struct Options
{
    std::vector<std::string> only; // empty: every covered instruction
    std::string output = defaultOutputDirectory;
    bool outputGiven = false;
};

bool isKnownOption(std::string_view argument)
{
    return argument == "--help" || argument == "--version" || argument == "--only" || argument == "--output";
}

int refuse(const std::string& problem)
{
    return toolargs::refuse("cpu-probe-gen", problem);
}

std::string refusal(std::string_view argument)
{
    return toolargs::refusal(argument, isKnownOption(argument));
}

int answer(std::string_view option)
{
    return toolargs::answer("cpu-probe-gen", usage, option);
}

// Splits "add,fadd" into its names; false on an empty name.
bool appendNames(std::string_view list, std::vector<std::string>& names)
{
    while (true)
    {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        if (name.empty())
        {
            return false;
        }
        names.emplace_back(name);
        if (comma == std::string_view::npos)
        {
            return true;
        }
        list.remove_prefix(comma + 1);
    }
}

// The command line, or the status to leave with: --help and --version answer
// alone; --only and --output each take the next argument.
std::optional<int> parseArguments(int argc, char** argv, Options& options)
{
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "--version")
    {
        return argc == 2 ? answer(first) : refuse(refusal(argv[2]));
    }
    for (int index = 1; index < argc; ++index)
    {
        const std::string_view argument = argv[index];
        if (argument != "--only" && argument != "--output")
        {
            return refuse(refusal(argument));
        }
        if (index + 1 == argc)
        {
            return refuse(std::string(argument) + " needs a value");
        }
        const std::string_view value = argv[++index];
        if (argument == "--only" && !appendNames(value, options.only))
        {
            return refuse("--only takes names separated by commas, not \"" + std::string(value) + "\"");
        }
        if (argument == "--output")
        {
            if (options.outputGiven)
            {
                return refuse("--output given twice");
            }
            if (value.empty())
            {
                return refuse("--output needs a directory");
            }
            options.output = value;
            options.outputGiven = true;
        }
    }
    return std::nullopt;
}

bool isCovered(const std::string& name)
{
    for (const auto& group : testGroups)
    {
        for (InstructionID id : group)
        {
            if (instructionTable().row(id).name == name)
            {
                return true;
            }
        }
    }
    return false;
}

bool isSelected(const Options& options, const InstructionInfo& row)
{
    return options.only.empty() || std::ranges::find(options.only, row.name) != options.only.end();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const std::optional<int> status = parseArguments(argc, argv, options))
    {
        return *status;
    }
#ifdef SIGXFSZ
    // Past a file size limit a write then fails with its line, and the temporary
    // is removed, instead of the signal ending the run mid-file. (Windows has
    // no such signal: the write fails by itself.)
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    if (const std::string fault = findTableFault(instructionTable()); !fault.empty())
    {
        std::printf("Instruction table: %s\n", fault.c_str());
        return 1;
    }
    for (const std::string& name : options.only)
    {
        if (!isCovered(name))
        {
            return refuse("--only: no covered instruction is named " + name);
        }
    }

    // One image, reused, keeps the memory of the largest file warm for the rest.
    TestFileImage image;
    for (const auto& group : testGroups)
    {
        for (InstructionID id : group)
        {
            const InstructionInfo& row = instructionTable().row(id);
            if (!isSelected(options, row))
            {
                continue;
            }
            if (const std::string error = generateTests(row, image, options.output); !error.empty())
            {
                std::printf("%s: %s\n", printable(testFilePath(row, options.output)).c_str(), error.c_str());
                std::fflush(stdout);
                return 1;
            }
        }
    }
    return 0;
}
