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
        std::string pattern = (std::filesystem::temp_directory_path() / ("fuzz-" + name + "-XXXXXX")).string();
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
