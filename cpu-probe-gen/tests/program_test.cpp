// Runs the installed program in scratch working directories and checks what it leaves there.
#include "cpu-probe-gen/tests/covered_names.h"
#include "test-support/files.h"
#include "test-support/golden.h"
#include "test-support/run_program.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>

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
        std::ifstream stream{entry.path(), std::ios::binary};
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    return files;
}

// One "digest  name" line for each of the first `count` covered files, in their
// order (sha256sum's own format).
std::string digests(const fs::path& directory, size_t count = coveredNames.size());

// The RUN line of the reference digests, which another program made.
const std::string inputDigestsOrigin = "sha256sum of the files that an independent reference generator wrote into "
                                       "tests/cpu/input";

class GeneratorProgram : public testing::Test
{
protected:
    testsupport::ScratchDir scratch{"cpu-probe-gen"};
    const fs::path& root = scratch.path;

    fs::path inputDirectory() const { return root / "tests" / "cpu" / "input"; }
};

// sha256sum's lines for the named files of the directory, in the order given.
std::string digestsOf(const fs::path& directory, const std::vector<std::string>& names)
{
    std::string command = "cd '" + directory.string() + "' && sha256sum --";
    for (const std::string& name : names)
    {
        command += " " + name;
    }
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        std::array<char, 4096> buffer{};
        size_t read = 0;
        while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        {
            output.append(buffer.data(), read);
        }
        pclose(pipe);
    }
    return output;
}

std::string digests(const fs::path& directory, size_t count)
{
    return digestsOf(directory,
                     {std::begin(coveredNames), std::begin(coveredNames) + static_cast<std::ptrdiff_t>(count)});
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
    testsupport::expectReference("input-sha256.txt", digests(inputDirectory()), inputDigestsOrigin);

    const testsupport::ProgramRun second = runGenerator(root);
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(readDirectory(inputDirectory()) == files) << "a second run changed the files";
}

// The second set goes to a folder of its own and leaves the first set's alone;
// every byte of it is pinned by the digests, and its names never take one of
// the 83.
TEST_F(GeneratorProgram, EdgesWriteTheSecondSetBesideTheFirst)
{
    const fs::path edges = root / "tests" / "cpu" / "edges";
    fs::create_directories(inputDirectory());
    fs::create_directories(edges);
    const testsupport::ProgramRun run = testsupport::runProgram({CPU_PROBE_GEN, "--edges"}, {.workingDirectory = root});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_TRUE(fs::is_empty(inputDirectory()));

    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator{edges})
    {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    std::string listing;
    size_t cases = 0;
    for (const std::string& name : names)
    {
        EXPECT_EQ(std::ranges::find(coveredNames, name), std::end(coveredNames)) << name;
        const std::string bytes = testsupport::readFile(edges / name);
        uint64_t count = 0;
        std::memcpy(&count, bytes.data(), sizeof count);
        EXPECT_EQ(bytes.size(), 8 + 132 * count) << name;
        cases += count;
        listing += std::to_string(count) + " " + name + "\n";
    }
    listing += "files " + std::to_string(names.size()) + ", cases " + std::to_string(cases) + "\n";
    listing += digestsOf(edges, names);
    testsupport::expectGolden(
        "edges.txt", "cpu-probe-gen --edges; then per file its record count, the totals, and sha256sum", listing);
}

TEST_F(GeneratorProgram, FailsOnTheFirstFileWhenTheDirectoryIsMissing)
{
    const testsupport::ProgramRun result = runGenerator(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "tests/cpu/input/add: Failed to write 8 bytes to output stream! Wrote 0\n"
                          "tests/cpu/input: no such directory; make it first (mkdir -p), or name another with "
                          "--output DIR\n");
    EXPECT_TRUE(fs::is_empty(root));
}

// The first `count` lines of the reference digests.
std::string referenceDigests(size_t count)
{
    std::istringstream all{testsupport::goldenOutput("input-sha256.txt")};
    std::string lines;
    std::string line;
    for (size_t index = 0; index < count && std::getline(all, line); ++index)
    {
        lines += line + "\n";
    }
    return lines;
}

size_t indexOfCovered(const std::string& name)
{
    return static_cast<size_t>(std::find(coveredNames.begin(), coveredNames.end(), name) - coveredNames.begin());
}

// After a run that stopped at `failed`: every file before it complete, and no
// file under its name or any later one, nor a temporary left behind.
void expectStoppedCleanlyAt(const fs::path& directory, const std::string& failed)
{
    const size_t written = indexOfCovered(failed);
    EXPECT_EQ(digests(directory, written), referenceDigests(written));
    std::set<std::string> expected(coveredNames.begin(), coveredNames.begin() + static_cast<ptrdiff_t>(written));
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(directory))
    {
        present.insert(entry.path().filename().string());
    }
    EXPECT_EQ(present, expected);
}

// A link in place of a test file is replaced by the file; its target is untouched.
TEST_F(GeneratorProgram, ReplacesLinksInsteadOfWritingThroughThem)
{
    fs::create_directories(inputDirectory());
    ASSERT_TRUE(testsupport::writeFile(root / "target", "keep"));
    fs::create_symlink(root / "target", inputDirectory() / "add");
    fs::create_symlink("/dev/full", inputDirectory() / "crand");

    const testsupport::ProgramRun result = runGenerator(root);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(testsupport::readFile(root / "target"), "keep");
    EXPECT_FALSE(fs::is_symlink(inputDirectory() / "add"));
    EXPECT_FALSE(fs::is_symlink(inputDirectory() / "crand"));
    testsupport::expectReference("input-sha256.txt", digests(inputDirectory()), inputDigestsOrigin);
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(inputDirectory()), fs::directory_iterator())),
              coveredNames.size());
}

// rlwimi, 1,081,352 bytes, is the first file that does not fit in 1 MB.
TEST_F(GeneratorProgram, FullFileSystemStopsWithoutAPartialFile)
{
    const fs::path mountPoint = root / "small";
    fs::create_directories(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
    {
        GTEST_SKIP() << "cannot mount a 1 MB tmpfs here (needs root): " << std::strerror(errno);
    }
    // Unmounted before the scratch directory goes, however the test ends.
    struct Unmount
    {
        const fs::path& path;
        ~Unmount() { EXPECT_EQ(umount(path.c_str()), 0) << std::strerror(errno); }
    } unmount{mountPoint};
    const fs::path input = mountPoint / "tests" / "cpu" / "input";
    fs::create_directories(input);

    const testsupport::ProgramRun result = runGenerator(mountPoint);
    EXPECT_EQ(result.status, 1);
    const std::string prefix = "tests/cpu/input/rlwimi: Failed to write 1081344 bytes to output stream! Wrote ";
    EXPECT_EQ(result.out.substr(0, prefix.size()), prefix) << result.out;
    expectStoppedCleanlyAt(input, "rlwimi");
}

// A file size limit cuts a write at an exact byte, so the whole line is known.
TEST_F(GeneratorProgram, FileSizeLimitStopsWithTheArchiveLineAndKeepsTheOldFile)
{
    fs::create_directories(inputDirectory());
    ASSERT_TRUE(testsupport::writeFile(inputDirectory() / "rlwimi", "old"));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 600000; // above every file before rlwimi, below rlwimi
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const testsupport::ProgramRun result = runGenerator(root);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "tests/cpu/input/rlwimi: Failed to write 1081344 bytes to output stream! Wrote 599992\n");
    EXPECT_EQ(testsupport::readFile(inputDirectory() / "rlwimi"), "old");
    fs::remove(inputDirectory() / "rlwimi");
    expectStoppedCleanlyAt(inputDirectory(), "rlwimi");
}

// The finished file cannot take a name that a directory holds; the run stops there.
TEST_F(GeneratorProgram, StopsWhereTheFinishedFileCannotTakeItsName)
{
    fs::create_directories(inputDirectory() / "crand");
    const testsupport::ProgramRun result = runGenerator(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "tests/cpu/input/crand: Failed to put the written file in place: Is a directory\n");
    fs::remove_all(inputDirectory() / "crand");
    expectStoppedCleanlyAt(inputDirectory(), "crand");
}

} // namespace
