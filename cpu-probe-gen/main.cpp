// cpu-probe-gen: writes one test file per covered instruction under tests/cpu/input/
// (or another directory), all of them or those named.
#include "common/host_text.h"
#include "common/printable.h"
#include "common/table_check.h"
#include "common/tool_arguments.h"
#include "cpu-probe-gen/generate_tests.h"
#include "cpu-probe-gen/probe_groups.h"
#include "cpu-probe-gen/second_set.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

using namespace cpuprobe;

namespace
{

constexpr std::string_view usage =
    "Usage: cpu-probe-gen [--edges] [--only NAME[,NAME...]] [--output DIR] [--list]\n"
    "       cpu-probe-gen --help | --version\n"
    "\n"
    "Writes one test file per covered CPU instruction, 83 files in all, into\n"
    "tests/cpu/input/ under the current directory, which must exist. Each file is\n"
    "written under a temporary name and renamed into place when complete.\n"
    "\n"
    "  --edges           write the second set instead, into tests/cpu/edges: rounding\n"
    "                    modes, NI and exception enables, aliased registers, rA = 0,\n"
    "                    and the rows the 83 leave out (files as fadd-fpscr, add-alias)\n"
    "  --only NAME,...   only these files (as add,fadd; with --edges as fadd-fpscr); may\n"
    "                    be given more than once. The name of an instruction that no\n"
    "                    set covers is refused with the reason\n"
    "  --output DIR      write into DIR, which must exist, instead of tests/cpu/input\n"
    "  --list            write nothing; print each file's name (the instruction's, or\n"
    "                    with --edges the file's), its path and its number of cases,\n"
    "                    one a line\n"
    "  --help, -h        this text\n"
    "  --version         the tool's name and version\n"
    "\n"
    "Exit status: 0 when every file was written (or listed); 1 when a file cannot\n"
    "be written, with one line naming it and one more when its directory is\n"
    "missing; 2 for an unknown argument or a bad value, with one line and nothing\n"
    "written.\n";

struct Options
{
    std::vector<std::string> only; // empty: every covered instruction
    std::string output = defaultOutputDirectory;
    bool outputGiven = false;
    bool edges = false; // the second set
    bool list = false;
};

int refuse(const std::string& problem)
{
    return toolargs::refuse("cpu-probe-gen", problem);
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
// alone; --only and --output each take a value.
std::optional<int> parseArguments(int argc, char** argv, Options& options)
{
    const std::vector<std::string_view> arguments = toolargs::arguments(argc, argv);
    toolargs::Scanner scanner(arguments, {"--help", "--version", "--list", "--edges"}, {"--only", "--output"});
    toolargs::Argument argument;
    while (scanner.next(argument))
    {
        if (const std::optional<int> status = toolargs::answerOrRefuse("cpu-probe-gen", usage, scanner, argument))
        {
            return status;
        }
        if (argument.name == "--edges")
        {
            if (options.edges)
            {
                return refuse("--edges given twice");
            }
            options.edges = true;
            continue;
        }
        if (argument.name == "--list")
        {
            if (options.list)
            {
                return refuse("--list given twice");
            }
            options.list = true;
            continue;
        }
        if (!argument.hasValue)
        {
            return refuse(std::string(argument.name) + " needs a value");
        }
        const std::string_view value = argument.value;
        if (argument.name == "--only" && !appendNames(value, options.only))
        {
            return refuse("--only takes names separated by commas, not \"" + std::string(value) + "\"");
        }
        if (argument.name == "--output")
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

bool isSelected(const Options& options, const std::string& name)
{
    return options.only.empty() || std::ranges::find(options.only, name) != options.only.end();
}

// Why a name given to --only names no file of the set being written.
std::string notInSet(const Options& options, const std::string& name)
{
    if (const std::string_view reason = whyNotCovered(name); !reason.empty())
    {
        return "--only: " + name + " is not covered: " + std::string(reason);
    }
    if (options.edges)
    {
        return "--only: the second set has no file named " + name;
    }
    std::string files;
    for (const SecondSetFile& file : secondSetFiles())
    {
        if (file.name.starts_with(name + "-"))
        {
            files += (files.empty() ? "" : ",") + file.name;
        }
    }
    if (!files.empty())
    {
        return "--only: " + name + " has files in the second set only: --edges --only " + files;
    }
    return "--only: no covered instruction is named " + name;
}

// The line naming a file that could not be written, and one more when the
// reason is that its directory is missing.
void reportWriteFailure(const std::string& path, const std::string& error, const std::string& directory)
{
    std::printf("%s: %s\n", printable(path).c_str(), error.c_str());
    if (std::error_code code; !std::filesystem::is_directory(hostPath(directory), code))
    {
        std::printf("%s: no such directory; make it first (mkdir -p), or name another with --output DIR\n",
                    printable(directory).c_str());
    }
    std::fflush(stdout);
}

std::string secondSetOutput(const Options& options)
{
    return options.outputGiven ? options.output : std::string(secondSetDirectory);
}

// The second set, file by file (or with --list, what it would write); the
// status to leave with.
int writeSecondSet(const Options& options)
{
    const std::string directory = secondSetOutput(options);
    TestFile file;
    for (const SecondSetFile& entry : secondSetFiles())
    {
        if (!isSelected(options, entry.name))
        {
            continue;
        }
        file.tests.clear();
        entry.build(file);
        const std::string path = directory + "/" + entry.name;
        if (options.list)
        {
            std::printf("%s %s %zu\n", entry.name.c_str(), printable(path).c_str(), file.tests.size());
            continue;
        }
        if (const std::string error = writeFailureLine(writeTestFile(hostPath(path), file, Durability::Replaceable));
            !error.empty())
        {
            reportWriteFailure(path, error, directory);
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The selected rows in the order a run writes their files, until `visit`
// returns false; false then.
template <typename Visit>
bool forEachSelected(const Options& options, Visit visit)
{
    for (const auto& group : testGroups)
    {
        for (InstructionID id : group)
        {
            const InstructionInfo& row = instructionTable().row(id);
            if (isSelected(options, row.name) && !visit(row))
            {
                return false;
            }
        }
    }
    return true;
}

// --list: what a run would write, from the same enumeration, writing nothing.
int listCovered(const Options& options)
{
    TestFile file;
    forEachSelected(options,
                    [&](const InstructionInfo& row)
                    {
                        buildTests(row, file);
                        std::printf("%s %s %zu\n", row.name.c_str(),
                                    printable(testFilePath(row, options.output)).c_str(), file.tests.size());
                        return true;
                    });
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The program, given its arguments in UTF-8.
int runGenerator(int argc, char** argv)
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
        if (options.edges ? findSecondSetFile(name) == nullptr : !isCovered(name))
        {
            return refuse(notInSet(options, name));
        }
    }
    if (options.edges)
    {
        return writeSecondSet(options);
    }

    if (options.list)
    {
        return listCovered(options);
    }

    // One image, reused, keeps the memory of the largest file warm for the rest.
    TestFileImage image;
    const bool written =
        forEachSelected(options,
                        [&](const InstructionInfo& row)
                        {
                            const std::string error = generateTests(row, image, options.output);
                            if (error.empty())
                            {
                                return true;
                            }
                            reportWriteFailure(testFilePath(row, options.output), error, options.output);
                            return false;
                        });
    return written ? 0 : 1;
}

} // namespace

#ifdef _WIN32
// Built with -municode: the command line as the system holds it, rather than
// its local code page form, which has no room for most names.
int wmain(int argc, wchar_t** argv)
{
    Utf8Arguments arguments(argc, argv);
    return runGenerator(arguments.argc(), arguments.argv());
}
#else
int main(int argc, char** argv)
{
    return runGenerator(argc, argv);
}
#endif
