// Whole-output comparisons against files kept beside the tests.
//
// Each suite's golden files live in its tests/golden/ folder, which the build
// passes as GOLDEN_DIR (one folder per test binary, so these stay inline).
// Running a test binary with UPDATE_GOLDEN=1 rewrites the golden files from the
// current output, so that an intended change shows up as a diff to review, and
// fails every test that rewrote one, so that a regeneration never passes as a run.
#pragma once

#include "test-support/files.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace testsupport
{

inline std::filesystem::path goldenDir()
{
    return std::filesystem::path{GOLDEN_DIR};
}

// Compares text with the golden file at `file`; when `rewrite`, writes text there
// instead and fails, whether or not the bytes changed.
inline void expectGoldenFile(const std::filesystem::path& file, const std::string& text, bool rewrite)
{
    if (rewrite)
    {
        if (writeFile(file, text))
        {
            ADD_FAILURE() << "rewrote " << file.string() << "; review the diff and rerun without UPDATE_GOLDEN";
        }
        else
        {
            ADD_FAILURE() << "cannot rewrite " << file.string();
        }
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing; run with UPDATE_GOLDEN=1 to create it";
    EXPECT_EQ(text, readFile(file)) << "golden file " << file
                                    << " differs; if the change is intended, rerun with UPDATE_GOLDEN=1 and review "
                                       "the diff";
}

// Compares text with the suite's golden file `name`, or rewrites it under UPDATE_GOLDEN=1.
inline void expectGolden(const std::string& name, const std::string& text)
{
    expectGoldenFile(goldenDir() / name, text, std::getenv("UPDATE_GOLDEN") != nullptr);
}

// Compares text with a reference file that UPDATE_GOLDEN never rewrites, because
// it was made outside the code under test; `origin` says where it came from.
inline void expectReference(const std::string& name, const std::string& text, const std::string& origin)
{
    const std::filesystem::path file = goldenDir() / name;
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing";
    EXPECT_EQ(text, readFile(file)) << "reference file " << file << " (" << origin << ") differs";
}

} // namespace testsupport
