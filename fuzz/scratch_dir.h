// A private directory for a fuzz target's files, removed when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz
{

struct ScratchDir
{
    std::filesystem::path path;

    explicit ScratchDir(const std::string& name)
    {
        // In memory where the machine has it: the targets write files on every input.
        std::error_code error;
        const std::filesystem::path shared = "/dev/shm";
        const std::filesystem::path base =
            std::filesystem::is_directory(shared, error) ? shared : std::filesystem::temp_directory_path();
        std::string pattern = (base / ("fuzz-" + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::abort();
        }
        path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code error;
        std::filesystem::current_path(path.parent_path(), error);
        std::filesystem::remove_all(path, error);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

} // namespace fuzz
