// The names the writer gives its temporaries, and the clean-up of those that
// a killed process left behind. Not installed: a consumer only needs to know
// that listTestFiles (case_folder.h) never returns one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace cpuprobe
{

// ".NAME.PID.tmp", or ".NAME.PID-ATTEMPT.tmp" after the first attempt: the
// leading dot is what makes every listing of test files skip it (the one rule
// of case_folder.cpp), and the process id keeps two writers in one directory
// apart and tells whose it is.
std::filesystem::path temporaryName(const std::filesystem::path& name, unsigned long pid, unsigned attempt);

// The process id in a name of that form; nothing for any other name.
std::optional<unsigned long> temporaryOwner(const std::filesystem::path& name);

// Removes from directory every temporary whose process is no longer running
// (or is this process, which has written nothing yet), never one that a live
// process may still be writing; returns how many went.
std::size_t removeStaleTemporaries(const std::filesystem::path& directory);

// From the platform's file (replace_file_posix.cpp, replace_file_windows.cpp).
unsigned long currentProcessId();
// True unless the system says that no process has this id; a process of
// another user counts as running.
bool processIsRunning(unsigned long pid);

} // namespace cpuprobe
