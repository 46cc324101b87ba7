// The cpu-probe-show program behind its main(): arguments, the two modes and
// the exit status. The table and decode tree must be built first.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

inline constexpr int exitAgree = 0; // also: everything listed
inline constexpr int exitDiffer = 1;
inline constexpr int exitError = 2; // a usage error, a file that cannot be read, a failed write

struct ProgramIo
{
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool colour = false; // only for a terminal
};

// args excludes the program name.
int runShowProgram(const std::vector<std::string>& args, const ProgramIo& io);
