#include "test-support/files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace testsupport
{

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

std::string streamText(const std::function<void(std::FILE*)>& write)
{
    // Not std::tmpfile: on Windows it makes its files in the drive's root
    // under names that parallel test processes share.
    const ScratchDir scratch{"stream"};
    if (scratch.path.empty())
    {
        return "no scratch directory";
    }
    const std::filesystem::path file = scratch.path / "text";
    std::FILE* out = std::fopen(file.string().c_str(), "w+b");
    if (out == nullptr)
    {
        return "cannot create " + file.string();
    }
    write(out);
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
    {
        text.append(buffer, got);
    }
    std::fclose(out);
    return text;
}

// create_directory makes a name that is not there yet, or reports it taken,
// like mkdtemp; through std::filesystem it does so on every host.
ScratchDir::ScratchDir(const std::string& prefix)
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
    {
        return;
    }
    std::random_device seed;
    std::mt19937_64 names{(std::uint64_t{seed()} << 32) ^ seed()};
    constexpr unsigned attempts = 64;
    for (unsigned attempt = 0; attempt < attempts; ++attempt)
    {
        std::filesystem::path candidate = base / (prefix + "-" + std::to_string(names() % 1000000000));
        if (std::filesystem::create_directory(candidate, error))
        {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            path = candidate;
            return;
        }
        if (error)
        {
            return;
        }
    }
}

ScratchDir::~ScratchDir()
{
    if (!path.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace testsupport
