// The test files of a folder, as every reader of test and result folders
// lists them. Part of the installed library.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace cpuprobe
{

// A name that lists as a test file: any name that does not start with a dot.
// The writer's temporaries start with one (a file still being written, or
// left by a writer that was killed), and so do other hidden files.
bool isTestFileName(const std::filesystem::path& name);

// The names (without the folder) of the folder's regular files, links to
// them included, that isTestFileName takes, sorted by the bytes of their
// names whatever order the file system gives. The system's error when the
// folder cannot be listed, with `names` empty.
std::error_code listTestFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& names);

} // namespace cpuprobe
