/*
 * Makes a randomly named directory and deletes it with its contents when the object goes. The path
 * is set only after creation succeeds, so an empty path tells both the caller and the destructor
 * that there is nothing to use or remove.
 */
#include "host-support/scratch_dir.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <system_error>

namespace hostsupport
{

// create_directory makes a name that is not there yet, or reports it taken,
// like mkdtemp; through std::filesystem it does so on every host.
ScratchDir::ScratchDir(const std::string& prefix, const std::filesystem::path& base)
{
    std::error_code error;
    const std::filesystem::path parent = base.empty() ? std::filesystem::temp_directory_path(error) : base;
    if (error)
    {
        return;
    }
    std::random_device seed;
    std::mt19937_64 names{(std::uint64_t{seed()} << 32) ^ seed()};
    constexpr unsigned attempts = 64;
    for (unsigned attempt = 0; attempt < attempts; ++attempt)
    {
        std::filesystem::path candidate = parent / (prefix + "-" + std::to_string(names() % 1000000000));
        if (std::filesystem::create_directory(candidate, error))
        {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            path = candidate;
            return;
        }
        // No error here means the directory already exists, so another name is tried; a real error
        // would most likely recur.
        if (error)
        {
            return;
        }
    }
}

ScratchDir::~ScratchDir()
{
    if (path.empty())
    {
        return;
    }
    std::error_code ignored;
    const std::filesystem::path current = std::filesystem::current_path(ignored);
    // Compares whole path components: with /tmp/a-5, the current directory /tmp/a-5/sub counts as
    // inside, but /tmp/a-55 does not.
    const auto [inside, end] = std::mismatch(path.begin(), path.end(), current.begin(), current.end());
    if (inside == path.end())
    {
        std::filesystem::current_path(path.parent_path(), ignored);
    }
    std::filesystem::remove_all(path, ignored);
}

} // namespace hostsupport
