// Whole runs of the shader-lister program: exit status and every byte of its
// output. The expected listings live in tests/golden/; to regenerate them after
// an intended change, run the tests with UPDATE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

RunResult run(const std::string& arguments)
{
    RunResult result;
    const std::string command = std::string("'") + SHADER_LISTER + "' " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        return result;
    }
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    {
        result.output.append(buffer, got);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuoted(const fs::path& path)
{
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

const fs::path goldenDir = fs::path(FIXTURES_DIR).parent_path() / "tests" / "golden";

void expectGolden(const std::string& output, const std::string& name)
{
    const fs::path golden = goldenDir / name;
    if (std::getenv("UPDATE_GOLDEN") != nullptr)
    {
        writeFile(golden, output);
    }
    EXPECT_EQ(output, readFile(golden)) << "golden file " << golden;
}

class ShaderListerProgram : public testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              (std::string("shader-lister-") + info->name() + "-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Packs word files into a container in the test directory.
    fs::path pack(const std::string& name, const std::string& blocks)
    {
        const fs::path file = dir / name;
        const std::string command = std::string("'") + GSH_PACK + "' " + shellQuoted(file) + " " + blocks;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return file;
    }
};

TEST_F(ShaderListerProgram, ListsTheSampleContainer)
{
    const RunResult result = run(shellQuoted(SAMPLE_GSH));
    EXPECT_EQ(result.status, 0);
    expectGolden(result.output, "sample.txt");
}

TEST_F(ShaderListerProgram, ListsCompilerOutput)
{
    const std::string fixtures = FIXTURES_DIR;
    const fs::path file = pack("texture.gsh", "7 " + shellQuoted(fixtures + "/ps_texture.words"));
    const RunResult result = run(shellQuoted(file));
    EXPECT_EQ(result.status, 0);
    expectGolden(result.output, "ps_texture.txt");
}

TEST_F(ShaderListerProgram, FailuresPrintOneLineAndExitWithMinusOne)
{
    const fs::path missing = dir / "missing.gsh";
    const fs::path wrongMagic = dir / "wrong.gsh";
    writeFile(wrongMagic, std::string("Gfx3") + std::string(28, '\0'));
    const fs::path shortFile = dir / "short.gsh";
    writeFile(shortFile, "Gf");

    struct Case
    {
        std::string arguments;
        std::string output;
    };
    const Case cases[] = {
        {"", "Usage: shader-lister FILE\n"},
        {shellQuoted(missing), "Cannot open " + missing.string() + ": No such file or directory\n"},
        {shellQuoted(dir), "Cannot read " + dir.string() + ": Is a directory\n"},
        {shellQuoted(wrongMagic), "Unexpected gsh magic 1197897779\n"},
        {shellQuoted(shortFile), "Truncated file header at offset 0: 2 bytes, 4 needed\n"},
        {"/dev/zero", "Cannot read /dev/zero: larger than 268435456 bytes\n"},
    };
    for (const Case& c : cases)
    {
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, 255) << c.arguments;
        EXPECT_EQ(result.output, c.output) << c.arguments;
    }
}

TEST_F(ShaderListerProgram, TruncatedDataEndsTheListingAfterEarlierBlocks)
{
    const std::string fixtures = FIXTURES_DIR;
    const fs::path whole = pack("whole.gsh", "7 " + shellQuoted(fixtures + "/ps_texture.words") + " 5 " +
                                                 shellQuoted(fixtures + "/vs_transform.words"));
    std::string bytes = readFile(whole);
    bytes.resize(bytes.size() - 1);
    const fs::path cut = dir / "cut.gsh";
    writeFile(cut, bytes);

    const RunResult first = run(shellQuoted(pack("first.gsh", "7 " + shellQuoted(fixtures + "/ps_texture.words"))));
    const RunResult result = run(shellQuoted(cut));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, first.output + "Truncated block data at offset 232: 143 bytes, 144 needed\n");
}

} // namespace
