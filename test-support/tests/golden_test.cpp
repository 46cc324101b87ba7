// A regeneration writes the golden file and still fails, so that a run under
// UPDATE_GOLDEN=1 never reads as a pass; a comparison holds the RUN line to
// the command the test ran as well as the output to its bytes.
#include "test-support/files.h"
#include "test-support/golden.h"

#include <cstddef>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

using testsupport::expectGoldenFile;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::writeFile;

// The messages of the failures that `check` reports, in order.
template <typename Check>
std::vector<std::string> failuresOf(const Check& check)
{
    testing::TestPartResultArray results;
    {
        // While this reporter lives, failures raised on this thread go into `results` instead of
        // failing the running test. The inner scope ends it before the results are read, so later
        // assertions report normally again.
        const testing::ScopedFakeTestPartResultReporter reporter{
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results};
        check();
    }
    std::vector<std::string> messages;
    messages.reserve(static_cast<std::size_t>(results.size()));
    for (int index = 0; index < results.size(); ++index)
    {
        messages.emplace_back(results.GetTestPartResult(index).message());
    }
    return messages;
}

TEST(Golden, RewritingWritesTheFileAndFailsEvenWhenNothingChanged)
{
    const ScratchDir scratch{"golden"};
    ASSERT_FALSE(scratch.path.empty());
    const std::filesystem::path file = scratch.path / "listing.txt";
    const std::vector<std::string> rewrote{"Failed\nrewrote " + file.string() +
                                           "; review the diff and rerun without UPDATE_GOLDEN"};

    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "tool in", "new\n", true); }), rewrote);
    EXPECT_EQ(readFile(file), "# RUN: tool in\nnew\n");
    ASSERT_TRUE(writeFile(file, "old\n"));
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "tool in", "new\n", true); }), rewrote);
    EXPECT_EQ(readFile(file), "# RUN: tool in\nnew\n");
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "tool in", "new\n", true); }), rewrote);

    // What was written is what a comparing run then accepts.
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "tool in", "new\n", false); }), std::vector<std::string>{});
}

TEST(Golden, AFileThatCannotBeWrittenIsAFailureToo)
{
    const ScratchDir scratch{"golden"};
    ASSERT_FALSE(scratch.path.empty());
    const std::filesystem::path file = scratch.path / "missing-folder" / "listing.txt";
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "tool in", "new\n", true); }),
              std::vector<std::string>{"Failed\ncannot rewrite " + file.string()});
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The RUN line and the output are checked apart: a file without a RUN line,
// one that names another command, and one whose output lacks a byte each fail
// once, and only a file right in both passes.
TEST(Golden, TheRunLineAndTheOutputMustBothMatch)
{
    const ScratchDir scratch{"golden"};
    ASSERT_FALSE(scratch.path.empty());
    const std::filesystem::path file = scratch.path / "listing.txt";
    struct Case
    {
        std::string bytes;
        std::size_t failures;
    };
    const Case cases[] = {
        {"# RUN: tool in\nline\n\n", 0}, {"line\n\n", 1},       {"# RUN: tool other\nline\n\n", 1},
        {"# RUN: tool in\nline\n", 1},   {"# RUN: tool in", 2}, {"#RUN: tool in\nline\n\n", 2},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(writeFile(file, c.bytes));
        EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "tool in", "line\n\n", false); }).size(), c.failures)
            << c.bytes;
    }
}

TEST(Golden, CommandLinesNameTheirPathsTheSameOnEveryHost)
{
    const std::vector<testsupport::ShownPath> shown{
        {"/b/tool.exe", "tool"}, {"/src/fixtures", "tool/fixtures"}, {"C:\\tmp\\x", ""}};
    EXPECT_EQ(testsupport::commandLine({"/b/tool.exe", "--raw=pixel", "/src/fixtures/a.words", "C:\\tmp\\x\\one.gsh",
                                        "C:\\tmp\\x\\sub\\two.gsh", "-"},
                                       shown),
              "tool --raw=pixel tool/fixtures/a.words one.gsh sub/two.gsh -");
}

} // namespace
