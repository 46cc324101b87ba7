// Runs the installed program in scratch working directories and checks what it leaves there.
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

struct RunResult
{
    int status = -1;
    std::string output;
};

RunResult runGenerator(const fs::path& workingDirectory)
{
    const std::string command = "cd '" + workingDirectory.string() + "' && exec '" CPU_PROBE_GEN "' 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t count = 0;
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    {
        result.output.append(buffer.data(), count);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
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

std::string readGolden(const char* name)
{
    std::ifstream stream{fs::path{GOLDEN_DIR} / name, std::ios::binary};
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class GeneratorProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "cpu-probe-gen-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path inputDirectory() const { return root / "tests" / "cpu" / "input"; }

    fs::path root;
};

// The 83 covered instructions, by file name.
const std::array<const char*, 83> expectedNames{
    "add",    "addc",   "adde",  "addi",   "addic",  "addicx", "addis",  "addme",   "addze",  "divw",    "divwu",
    "mulhw",  "mulhwu", "mulli", "mullw",  "neg",    "subf",   "subfc",  "subfe",   "subfic", "subfme",  "subfze",
    "and",    "andc",   "andi",  "andis",  "cntlzw", "eqv",    "extsb",  "extsh",   "nand",   "nor",     "or",
    "orc",    "ori",    "oris",  "xor",    "xori",   "xoris",  "cmp",    "cmpi",    "cmpl",   "cmpli",   "slw",
    "sraw",   "srawi",  "srw",   "rlwimi", "rlwinm", "rlwnm",  "crand",  "crandc",  "creqv",  "crnand",  "crnor",
    "cror",   "crorc",  "crxor", "fadd",   "fadds",  "fdiv",   "fdivs",  "fmul",    "fmuls",  "fres",    "fsub",
    "fsubs",  "fsel",   "fmadd", "fmadds", "fmsub",  "fmsubs", "fnmadd", "fnmadds", "fnmsub", "fnmsubs", "fctiw",
    "fctiwz", "frsp",   "fabs",  "fmr",    "fnabs",  "fneg",
};

std::string digests(const fs::path& directory)
{
    std::string command = "cd '" + directory.string() + "' && sha256sum --";
    for (const char* name : expectedNames)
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
    const RunResult first = runGenerator(root);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, "");
    const auto files = readDirectory(inputDirectory());

    std::map<std::string, std::string> expected;
    size_t cases = 0;
    for (const char* name : expectedNames)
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
    EXPECT_EQ(digests(inputDirectory()), readGolden("input-sha256.txt"))
        << "the files' bytes differ from those of the independent reference generator";

    const RunResult second = runGenerator(root);
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(readDirectory(inputDirectory()) == files) << "a second run changed the files";
}

TEST_F(GeneratorProgram, FailsOnTheFirstFileWhenTheDirectoryIsMissing)
{
    const RunResult result = runGenerator(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "tests/cpu/input/add: Failed to write 8 bytes to output stream! Wrote 0\n");
    EXPECT_TRUE(fs::is_empty(root));
}

// A full disk may accept every write into the stream's buffer and fail only when
// the file is flushed; the run must still stop and say so.
TEST_F(GeneratorProgram, StopsAtAFileThatCannotBeFlushed)
{
    fs::create_directories(inputDirectory());
    // crand's 536 bytes stay in the stream's buffer until the file is closed.
    fs::create_symlink("/dev/full", inputDirectory() / "crand");
    const RunResult result = runGenerator(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "tests/cpu/input/crand: Failed to flush output stream!\n");
    const auto files = readDirectory(inputDirectory());
    EXPECT_TRUE(files.contains("rlwnm"));
    EXPECT_FALSE(files.contains("crandc"));
    EXPECT_EQ(files.size(), 51u); // 50 written before crand, and the link itself
}

TEST_F(GeneratorProgram, ReportsTheArchiveErrorOfAShortWrite)
{
    fs::create_directories(inputDirectory());
    fs::create_symlink("/dev/full", inputDirectory() / "add");
    const RunResult result = runGenerator(root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output.rfind("tests/cpu/input/add: Failed to write ", 0), 0u) << result.output;
    EXPECT_EQ(readDirectory(inputDirectory()).size(), 1u);
}

} // namespace
