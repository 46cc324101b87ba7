// A regeneration writes the golden file and still fails, so that a run under
// UPDATE_GOLDEN=1 never reads as a pass.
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
    // An empty path would turn `file` into the relative path "listing.txt", and the test would
    // write into the working directory.
    ASSERT_FALSE(scratch.path.empty());
    const std::filesystem::path file = scratch.path / "listing.txt";
    // GoogleTest puts "Failed" and a newline before the text of an explicit failure. The single
    // element also requires that exactly one failure is reported.
    const std::vector<std::string> rewrote{"Failed\nrewrote " + file.string() +
                                           "; review the diff and rerun without UPDATE_GOLDEN"};

    // Three rewriting runs follow: with no file yet, with different contents, and with contents
    // that already match. Each must give the same failure.
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "new\n", true); }), rewrote);
    EXPECT_EQ(readFile(file), "new\n");
    ASSERT_TRUE(writeFile(file, "old\n"));
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "new\n", true); }), rewrote);
    EXPECT_EQ(readFile(file), "new\n");
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "new\n", true); }), rewrote);

    // What was written is what a comparing run then accepts.
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "new\n", false); }), std::vector<std::string>{});
}

TEST(Golden, AFileThatCannotBeWrittenIsAFailureToo)
{
    const ScratchDir scratch{"golden"};
    ASSERT_FALSE(scratch.path.empty());
    // Nothing creates "missing-folder", so the file cannot be opened for writing. The failure must
    // then say "cannot rewrite", not "rewrote".
    const std::filesystem::path file = scratch.path / "missing-folder" / "listing.txt";
    EXPECT_EQ(failuresOf([&] { expectGoldenFile(file, "new\n", true); }),
              std::vector<std::string>{"Failed\ncannot rewrite " + file.string()});
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
