// Reads the whole file into one buffer that lives for the run, then walks it.
#include "shader-lister/driver.h"

#include "shader-lister/shader_file.h"
#include "shader-lister/shader_sections.h"

#include "latte/walk.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace shader_lister
{
namespace
{

// gsh files are a few MB at most; the cap keeps an endless input such as a
// device or a pipe that never ends from reading until memory runs out.
constexpr size_t maxFileSize = size_t(256) << 20;

// Reads the file as raw bytes; on failure `error` holds a one-line reason.
bool readWholeFile(const char* path, std::vector<uint8_t>& bytes, std::string& error)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        error = fmt::format("Cannot open {}: {}", path, std::strerror(errno));
        return false;
    }
    // Size the buffer once for a regular file, so that it never grows by doubling.
    struct stat info = {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        uint64_t(info.st_size) <= maxFileSize)
    {
        bytes.reserve(size_t(info.st_size));
    }
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    {
        if (bytes.size() + got > maxFileSize)
        {
            std::fclose(file);
            error = fmt::format("Cannot read {}: larger than {} bytes", path, maxFileSize);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed)
    {
        error = fmt::format("Cannot read {}: {}", path, std::strerror(readErrno));
        return false;
    }
    return true;
}

} // namespace

bool listShaderFile(const uint8_t* data, uint64_t size, std::FILE* out)
{
    ShaderFileReader reader{data, size, 0};
    std::vector<ShaderBlock> shaders;
    std::string error;
    const bool whole = readShaderFile(reader, shaders, error);
    for (const ShaderBlock& shader : shaders)
    {
        const uint64_t clauseSlots = latte::clauseSlotCount(latte::Program(shader.data, shader.header.dataSize));
        if (clauseSlots > maxClauseSlots)
        {
            writeLine(out, fmt::format("Shader block at offset {} is too large to list: {} clause slots, at most {}",
                                       shader.offset, clauseSlots, maxClauseSlots));
            return false;
        }
        printShaderSections(shader.data, shader.header.dataSize, out);
    }
    if (!whole)
    {
        writeLine(out, error);
    }
    return whole;
}

int runShaderLister(int argc, const char* const* argv, std::FILE* out)
{
    if (argc < 2)
    {
        writeLine(out, "Usage: shader-lister FILE");
        return -1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readWholeFile(argv[1], bytes, error))
    {
        writeLine(out, error);
        return -1;
    }
    return listShaderFile(bytes.data(), bytes.size(), out) ? 0 : -1;
}

} // namespace shader_lister
