// Reads the whole file into one buffer that lives for the run, then walks it.
#include "shader-lister/driver.h"

#include "shader-lister/shader_file.h"
#include "shader-lister/shader_sections.h"

#include "latte/text_sink.h"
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

// A whole gsh container, each shader block checked against both budgets
// before it is listed.
bool listContainer(const uint8_t* data, uint64_t size, const ListOptions& options, latte::TextSink& out)
{
    ShaderFileReader reader{data, size, 0};
    std::string error;
    uint64_t listedSlots = 0;
    bool refused = false;
    const bool whole = readShaderFile(
        reader,
        [&](const ShaderBlock& shader)
        {
            const uint64_t clauseSlots = latte::clauseSlotCount(latte::Program(shader.data, shader.header.dataSize));
            if (clauseSlots > options.blockClauseSlots)
            {
                writeLine(out,
                          fmt::format("Shader block at offset {} is too large to list: {} clause slots, at most {}",
                                      shader.offset, clauseSlots, options.blockClauseSlots));
                refused = true;
                return false;
            }
            listedSlots += clauseSlots;
            if (listedSlots > options.fileClauseSlots)
            {
                writeLine(out, fmt::format("Shader file is too large to list: more than {} instruction slots",
                                           options.fileClauseSlots));
                refused = true;
                return false;
            }
            printShaderSections(shader.data, shader.header.dataSize, out, options.sections);
            // A stream that failed takes no more text: the walk ends there.
            return !out.failed();
        },
        error);
    if (!whole && !refused && !out.failed())
    {
        writeLine(out, error);
    }
    return whole;
}

// The exit status of a run whose output went to `out`: a failed write or flush
// fails the run whatever was listed, and is reported where it can still be seen.
int finish(latte::TextSink& out, bool listed)
{
    if (!out.flush())
    {
        std::fprintf(stderr, "Cannot write the listing: %s\n", std::strerror(out.error()));
        return -1;
    }
    return listed ? 0 : -1;
}

bool list(const uint8_t* data, uint64_t size, const ListOptions& options, latte::TextSink& out)
{
    switch (options.input)
    {
    case InputKind::Gsh:
        return listContainer(data, size, options, out);
    case InputKind::RawVertex:
    case InputKind::RawPixel:
        break;
    }
    return false;
}

} // namespace

int listBytes(const uint8_t* data, uint64_t size, const ListOptions& options, std::FILE* out)
{
    latte::TextSink sink(out);
    const bool listed = list(data, size, options, sink);
    return finish(sink, listed);
}

bool listShaderFile(const uint8_t* data, uint64_t size, std::FILE* out)
{
    return listBytes(data, size, ListOptions{}, out) == 0;
}

int runShaderLister(int argc, const char* const* argv, std::FILE* out)
{
    latte::TextSink sink(out);
    if (argc < 2)
    {
        writeLine(sink, "Usage: shader-lister FILE");
        return finish(sink, false);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readWholeFile(argv[1], bytes, error))
    {
        writeLine(sink, error);
        return finish(sink, false);
    }
    const bool listed = list(bytes.data(), bytes.size(), ListOptions{}, sink);
    return finish(sink, listed);
}

} // namespace shader_lister
