// cpu-probe-gen: writes one test file per covered instruction under tests/cpu/input/.
#include "cpu-probe-gen/generate_tests.h"
#include "cpu-probe-gen/probe_groups.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

namespace
{

constexpr std::string_view usage = "Usage: cpu-probe-gen\n"
                                   "       cpu-probe-gen --help | --version\n"
                                   "\n"
                                   "Writes one test file per covered CPU instruction, 83 files in all, into\n"
                                   "tests/cpu/input/ under the current directory, which must exist. Each file is\n"
                                   "written under a temporary name and renamed into place when complete.\n"
                                   "\n"
                                   "Exit status: 0 when every file was written; 1 when a file cannot be written,\n"
                                   "with one line naming it; 2 for any other argument, with nothing written.\n";

bool isKnownOption(std::string_view argument)
{
    return argument == "--help" || argument == "--version";
}

// The tool takes no arguments: the two options it knows answer alone, and
// anything else is refused before a file is touched, so that a mistyped
// option does not pass for a run.
int answerArguments(int argc, char** argv)
{
    const std::string_view first = argv[1];
    if (argc == 2 && first == "--help")
    {
        std::fputs(usage.data(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && first == "--version")
    {
        std::puts("cpu-probe-gen " PROBE_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::string_view refused = isKnownOption(first) ? argv[2] : argv[1];
    const bool option = refused.starts_with('-') && !isKnownOption(refused);
    std::fprintf(stderr, "cpu-probe-gen: %s %.*s (cpu-probe-gen --help shows the usage)\n",
                 option ? "unknown option" : "unexpected argument", static_cast<int>(refused.size()), refused.data());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
    {
        return answerArguments(argc, argv);
    }
#ifdef SIGXFSZ
    // Past a file size limit a write then fails with its line, and the temporary
    // is removed, instead of the signal ending the run mid-file. (Windows has
    // no such signal: the write fails by itself.)
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    if (const std::string fault = buildInstructionTable(); !fault.empty())
    {
        std::printf("Instruction table: %s\n", fault.c_str());
        return 1;
    }
    buildDecodeTree();

    // One image, reused, keeps the memory of the largest file warm for the rest.
    FileImage image;
    for (const auto& group : testGroups)
    {
        for (InstructionID id : group)
        {
            const InstructionInfo& row = instructionTable.row(id);
            if (const std::string error = generateTests(row, image); !error.empty())
            {
                std::printf("%s: %s\n", testFilePath(row).c_str(), error.c_str());
                std::fflush(stdout);
                return 1;
            }
        }
    }
    return 0;
}
