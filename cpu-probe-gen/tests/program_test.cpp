// Runs the installed program in scratch working directories and checks what it leaves there.
#include "cpu-probe-gen/tests/covered_names.h"
#include "test-support/files.h"
#include "test-support/golden.h"
#include "test-support/run_program.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;

testsupport::ProgramRun runGenerator(const fs::path& workingDirectory)
{
    return testsupport::runProgram({CPU_PROBE_GEN}, {.workingDirectory = workingDirectory, .mergeErrors = true});
}

std::map<std::string, std::string> readDirectory(const fs::path& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory))
    {
        // Links stand in for unwritable files; reading through one to /dev/full would never end.
        if (entry.is_symlink())
        {
            files[entry.path().filename().string()] = "(link)";
            continue;
        }
        std::ifstream stream{entry.path(), std::ios::binary};
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    return files;
}

// One "digest  name" line per file, in the order of the names (sha256sum's own format).
std::string digests(const fs::path& directory);

class GeneratorProgram : public testing::Test
{
protected:
    testsupport::ScratchDir scratch{"cpu-probe-gen"};
    const fs::path& root = scratch.path;

    fs::path inputDirectory() const { return root / "tests" / "cpu" / "input"; }
};

std::string digests(const fs::path& directory)
{
    std::string command = "cd '" + directory.string() + "' && sha256sum --";
    for (const char* name : coveredNames)
    {
        command += std::string{" "} + name;
    }
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        std::array<char, 4096> buffer{};
        size_t count = 0;
        while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        {
            output.append(buffer.data(), count);
        }
        pclose(pipe);
    }
    return output;
}

// The golden digests were taken from files written by a separate generator built
// from the same rules, so every byte of every file is pinned, not only the sizes.
TEST_F(GeneratorProgram, FillsAnEmptyInputDirectoryTheSameWayEveryRun)
{
    fs::create_directories(inputDirectory());
    const testsupport::ProgramRun first = runGenerator(root);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "");
    const auto files = readDirectory(inputDirectory());

    std::map<std::string, std::string> expected;
    size_t cases = 0;
    for (const char* name : coveredNames)
    {
        ASSERT_TRUE(files.contains(name)) << name;
        const std::string& bytes = files.at(name);
        ASSERT_GE(bytes.size(), 8u);
        uint64_t count = 0;
        std::memcpy(&count, bytes.data(), sizeof count);
        EXPECT_EQ(bytes.size(), 8 + 132 * count) << name;
        cases += count;
    }
    EXPECT_EQ(files.size(), 83u);
    EXPECT_EQ(cases, 70208u);
    testsupport::expectReference("input-sha256.txt", digests(inputDirectory()),
                                 "digests of the files of an independent reference generator");

    const testsupport::ProgramRun second = runGenerator(root);
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(readDirectory(inputDirectory()) == files) << "a second run changed the files";
}

TEST_F(GeneratorProgram, FailsOnTheFirstFileWhenTheDirectoryIsMissing)
{
    const testsupport::ProgramRun result = runGenerator(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "tests/cpu/input/add: Failed to write 8 bytes to output stream! Wrote 0\n");
    EXPECT_TRUE(fs::is_empty(root));
}

// A full disk may accept every write into the stream's buffer and fail only when
// the file is flushed; the run must still stop and say so.
TEST_F(GeneratorProgram, StopsAtAFileThatCannotBeFlushed)
{
    fs::create_directories(inputDirectory());
    // crand's 536 bytes stay in the stream's buffer until the file is closed.
    fs::create_symlink("/dev/full", inputDirectory() / "crand");
    const testsupport::ProgramRun result = runGenerator(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "tests/cpu/input/crand: Failed to flush output stream!\n");
    const auto files = readDirectory(inputDirectory());
    EXPECT_TRUE(files.contains("rlwnm"));
    EXPECT_FALSE(files.contains("crandc"));
    EXPECT_EQ(files.size(), 51u); // 50 written before crand, and the link itself
}

TEST_F(GeneratorProgram, ReportsTheArchiveErrorOfAShortWrite)
{
    fs::create_directories(inputDirectory());
    fs::create_symlink("/dev/full", inputDirectory() / "add");
    const testsupport::ProgramRun result = runGenerator(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.rfind("tests/cpu/input/add: Failed to write ", 0), 0u) << result.out;
    EXPECT_EQ(readDirectory(inputDirectory()).size(), 1u);
}

} // namespace
