// Whole-output comparisons against files kept beside the tests.
//
// Each suite's golden files live in its tests/golden/ folder, which the build
// passes as GOLDEN_DIR (one folder per test binary, so these stay inline).
// A golden file's first line names the command that made it and its input, as
// a lit test carries its RUN line ("# RUN: shader-lister sample.gsh"); every
// byte after that line is the output, compared whole. The test says what it
// ran, so a RUN line that no longer tells the truth fails like a wrong output.
// Running a test binary with UPDATE_GOLDEN=1 rewrites the golden files, RUN
// line and output, so that an intended change shows up as a diff to review,
// and fails every test that rewrote one, so that a regeneration never passes as a run.
#pragma once

#include "test-support/files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport
{

inline std::filesystem::path goldenDir()
{
    return std::filesystem::path{GOLDEN_DIR};
}

inline constexpr std::string_view runPrefix = "# RUN: ";

struct GoldenText
{
    // What follows "# RUN: " on the first line; empty when the file has no RUN line.
    std::string run;
    std::string output;
};

inline GoldenText parseGolden(const std::string& bytes)
{
    const std::size_t end = bytes.find('\n');
    if (!bytes.starts_with(runPrefix) || end == std::string::npos)
    {
        return {"", bytes};
    }
    return {bytes.substr(runPrefix.size(), end - runPrefix.size()), bytes.substr(end + 1)};
}

// The output part of the suite's golden file `name`, for a test that checks
// another way of making the same output against it.
inline std::string goldenOutput(const std::string& name)
{
    return parseGolden(readFile(goldenDir() / name)).output;
}

// `arguments` as a RUN line shows them: an argument that begins with one of the
// paths of `shown` begins with its short name instead (a program, the fixtures
// folder, a scratch folder as ""), with '/' between the names on every host.
struct ShownPath
{
    std::string path;
    std::string name;
};

inline std::string commandLine(const std::vector<std::string>& arguments, const std::vector<ShownPath>& shown)
{
    std::string line;
    for (const std::string& argument : arguments)
    {
        std::string text = argument;
        for (const ShownPath& path : shown)
        {
            if (!path.path.empty() && argument.starts_with(path.path))
            {
                std::string rest = argument.substr(path.path.size());
                std::ranges::replace(rest, '\\', '/');
                if (path.name.empty() && rest.starts_with('/'))
                {
                    rest.erase(0, 1);
                }
                text = path.name + rest;
                break;
            }
        }
        line += (line.empty() ? "" : " ") + text;
    }
    return line;
}

// Compares the RUN line and the text with the golden file at `file`; when
// `rewrite`, writes both there instead and fails, whether or not the bytes changed.
inline void expectGoldenFile(const std::filesystem::path& file, const std::string& run, const std::string& text,
                             bool rewrite)
{
    ASSERT_FALSE(run.empty() || run.find('\n') != std::string::npos) << "a RUN line is one line: " << run;
    if (rewrite)
    {
        if (writeFile(file, std::string{runPrefix} + run + "\n" + text))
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
    const GoldenText golden = parseGolden(readFile(file));
    EXPECT_EQ(run, golden.run) << "golden file " << file
                               << " names another command on its RUN line; if the change is intended, rerun with "
                                  "UPDATE_GOLDEN=1 and review the diff";
    EXPECT_EQ(text, golden.output) << "golden file " << file
                                   << " differs; if the change is intended, rerun with UPDATE_GOLDEN=1 and review "
                                      "the diff";
}

// Compares text with the suite's golden file `name`, made by `run`, or rewrites
// it under UPDATE_GOLDEN=1.
inline void expectGolden(const std::string& name, const std::string& run, const std::string& text)
{
    expectGoldenFile(goldenDir() / name, run, text, std::getenv("UPDATE_GOLDEN") != nullptr);
}

// Compares text with a reference file that UPDATE_GOLDEN never rewrites, because
// it was made outside the code under test; its RUN line, `origin`, says how.
inline void expectReference(const std::string& name, const std::string& text, const std::string& origin)
{
    const std::filesystem::path file = goldenDir() / name;
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing";
    const GoldenText reference = parseGolden(readFile(file));
    EXPECT_EQ(origin, reference.run) << "reference file " << file << " names another origin on its RUN line";
    EXPECT_EQ(text, reference.output) << "reference file " << file << " (" << origin << ") differs";
}

} // namespace testsupport
