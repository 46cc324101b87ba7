// The one listing of test folders, and the temporaries it skips.
#include "common/case_folder.h"
#include "common/temporary_files.h"
#include "test-support/files.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace cpuprobe;

namespace
{

namespace fs = std::filesystem;

// No system gives out this process id: above Linux's largest, and not a
// multiple of four as Windows' are.
constexpr unsigned long deadPid = 4194305;

std::vector<std::string> listed(const fs::path& folder)
{
    std::vector<fs::path> names;
    EXPECT_FALSE(listTestFiles(folder, names));
    std::vector<std::string> text;
    text.reserve(names.size());
    for (const fs::path& name : names)
    {
        text.push_back(name.string());
    }
    return text;
}

TEST(TestFolder, ListsRegularFilesInByteOrderAndSkipsHiddenNames)
{
    testsupport::ScratchDir scratch{"case-folder"};
    for (const char* name : {"b", "a", "C", "a.b", ".a.123.tmp", ".hidden"})
    {
        ASSERT_TRUE(testsupport::writeFile(scratch.path / name, "x"));
    }
    fs::create_directories(scratch.path / "folder");
#ifndef _WIN32
    fs::create_symlink("a", scratch.path / "link-to-a");
    fs::create_symlink("nothing", scratch.path / "dangling");
#endif
    // Upper case before lower: bytes, not the file system's order.
    std::vector<std::string> expected{"C", "a", "a.b", "b"};
#ifndef _WIN32
    expected.emplace_back("link-to-a");
#endif
    EXPECT_EQ(listed(scratch.path), expected);

    std::vector<fs::path> names{"stale"};
    EXPECT_EQ(listTestFiles(scratch.path / "missing", names), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(listTestFiles(scratch.path / "a", names));
}

TEST(TemporaryFiles, NamesCarryTheirWritersProcessId)
{
    EXPECT_EQ(temporaryName("add", 77, 0), fs::path(".add.77.tmp"));
    EXPECT_EQ(temporaryName("add", 77, 3), fs::path(".add.77-3.tmp"));
    EXPECT_FALSE(isTestFileName(temporaryName("add", 77, 0)));
    const struct
    {
        const char* name;
        std::optional<unsigned long> owner;
    } cases[] = {
        {".add.77.tmp", 77},     {".add.77-3.tmp", 77}, {".a.b.9.tmp", 9},    {"add.77.tmp", {}},
        {".add.tmp", {}},        {".add.x7.tmp", {}},   {".add.77-.tmp", {}}, {".add.77-x.tmp", {}},
        {".add.77.tmp.old", {}}, {"..77.tmp", {}},      {".hidden", {}},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(temporaryOwner(test.name), test.owner) << test.name;
    }
}

// Only temporaries of processes that are gone, or of this one, which has
// written nothing yet; never a live writer's, nor a file of another name.
TEST(TemporaryFiles, StaleOnesAreRemovedLiveOnesKept)
{
    testsupport::ScratchDir scratch{"case-folder-stale"};
    const fs::path dead = temporaryName("add", deadPid, 0);
    const fs::path deadRetry = temporaryName("fadd", deadPid, 2);
    const fs::path mine = temporaryName("or", currentProcessId(), 0);
    const std::optional<unsigned long> live = []() -> std::optional<unsigned long>
    {
    // Any other process that runs as long as the test: the one that started it.
#ifndef _WIN32
        return static_cast<unsigned long>(getppid());
#else
        return std::nullopt;
#endif
    }();
    std::vector<fs::path> kept{"add", ".hidden", ".add.x.tmp"};
    if (live)
    {
        kept.push_back(temporaryName("xor", *live, 0));
    }
    for (const fs::path& name : {dead, deadRetry, mine})
    {
        ASSERT_TRUE(testsupport::writeFile(scratch.path / name, "part"));
    }
    for (const fs::path& name : kept)
    {
        ASSERT_TRUE(testsupport::writeFile(scratch.path / name, "keep"));
    }
    EXPECT_EQ(removeStaleTemporaries(scratch.path), 3U);
    std::vector<fs::path> left;
    for (const fs::directory_entry& entry : fs::directory_iterator{scratch.path})
    {
        left.push_back(entry.path().filename());
    }
    std::ranges::sort(left);
    std::ranges::sort(kept);
    EXPECT_EQ(left, kept);
    EXPECT_EQ(removeStaleTemporaries(scratch.path / "missing"), 0U);
}

} // namespace
