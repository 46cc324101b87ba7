// Runs a program as a child process with its output captured, for tests that
// check a tool through its real binary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{

struct ProgramRun
{
    // The exit status as the shell shows it (0-255), or 128 + the signal number
    // when the program was killed; -1 when it could not be started.
    int status = -1;
    std::string out;
    std::string err;
};

struct RunOptions
{
    std::optional<std::filesystem::path> workingDirectory{};
    // Bytes fed to standard input; without them standard input is /dev/null.
    std::string input{};
    // Puts standard error into `out` too, interleaved as the program wrote them.
    bool mergeErrors = false;
    // Where standard output goes instead of a pipe (for example "/dev/full").
    std::optional<std::filesystem::path> outputFile{};
    // Starts the program with standard output closed.
    bool closeOutput = false;
};

// Whether a program can be started under a limit of its address space
// (through /usr/bin/prlimit; a Windows host has no such wrapper).
bool canLimitAddressSpace();

// argv[0] is the path of the program; no shell is involved.
ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

} // namespace testsupport
