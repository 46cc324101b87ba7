// A private directory for a fuzz target's files, removed when the process ends.
#pragma once

#include "host-support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz
{

// In memory where the machine has it: the targets write files on every input.
inline std::filesystem::path scratchBase()
{
    std::error_code error;
    const std::filesystem::path shared = "/dev/shm";
    return std::filesystem::is_directory(shared, error) ? shared : std::filesystem::path{};
}

struct ScratchDir : hostsupport::ScratchDir
{
    explicit ScratchDir(const std::string& name) : hostsupport::ScratchDir("fuzz-" + name, scratchBase())
    {
        if (path.empty())
        {
            std::abort();
        }
    }
};

} // namespace fuzz
