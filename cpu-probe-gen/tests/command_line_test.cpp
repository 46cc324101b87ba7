// The generator's command line through its binary: --help and --version
// answer, anything else is refused, and neither writes a file.
#include "test-support/files.h"
#include "test-support/golden.h"
#include "test-support/run_program.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Run where a real run would write its files, so that a refused command line
// that still wrote would show in the directory.
TEST(GeneratorCommandLine, AnswersHelpAndVersionAndRefusesArguments)
{
    struct Row
    {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::string hint = " (cpu-probe-gen --help shows the usage)\n";
    const Row rows[] = {
        {{"--version"}, 0, "cpu-probe-gen " PROBE_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "cpu-probe-gen: unknown option --bogus" + hint},
        {{"--help=1"}, 2, "", "cpu-probe-gen: unknown option --help=1" + hint},
        {{"tests/cpu/input"}, 2, "", "cpu-probe-gen: unexpected argument tests/cpu/input" + hint},
        {{"--version", "--help"}, 2, "", "cpu-probe-gen: unexpected argument --help" + hint},
        {{"--help", "-v"}, 2, "", "cpu-probe-gen: unknown option -v" + hint},
    };
    testsupport::ScratchDir scratch{"cpu-probe-gen-arguments"};
    const fs::path input = scratch.path / "tests" / "cpu" / "input";
    fs::create_directories(input);
    const testsupport::ProgramRun help =
        testsupport::runProgram({CPU_PROBE_GEN, "--help"}, {.workingDirectory = scratch.path});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    testsupport::expectGolden("help.txt", help.out);
    for (const Row& row : rows)
    {
        std::vector<std::string> argv{CPU_PROBE_GEN};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const testsupport::ProgramRun run = testsupport::runProgram(argv, {.workingDirectory = scratch.path});
        EXPECT_EQ(run.status, row.status) << testing::PrintToString(row.arguments);
        EXPECT_EQ(run.out, row.out) << testing::PrintToString(row.arguments);
        EXPECT_EQ(run.err, row.err) << testing::PrintToString(row.arguments);
    }
    EXPECT_TRUE(fs::is_empty(input));
}

} // namespace
