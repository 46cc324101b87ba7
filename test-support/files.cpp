/*
 * Moves whole files to and from strings in binary mode, so that no line end is translated. Text
 * printed to a C stream is captured by lending the writer a real file and reading it back.
 */
#include "test-support/files.h"

#include <fstream>
#include <iterator>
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
    // Closing flushes what is still buffered, so a late error such as a full disk is included in
    // the result.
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
        // Setup failures are returned as the text itself, so a caller's comparison fails with the
        // reason in view.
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

} // namespace testsupport
