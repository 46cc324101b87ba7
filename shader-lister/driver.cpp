// Reads the whole file into one buffer that lives for the run, then walks it.
#include "shader-lister/driver.h"

#include "shader-lister/command_line.h"
#include "shader-lister/shader_file.h"
#include "shader-lister/shader_sections.h"
#include "shader-lister/terminal.h"

#include "common/printable.h"
#include "latte/walk.h"
#include "text/text_sink.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace shader_lister
{
namespace
{

// gsh files are a few MB at most; the cap keeps an endless input such as a
// device or a pipe that never ends from reading until memory runs out.
constexpr size_t maxFileSize = size_t(256) << 20;

// Reads the file as raw bytes, standard input for "-"; on failure `error`
// holds a one-line reason.
bool readWholeFile(const std::string& name, std::vector<uint8_t>& bytes, std::string& error)
{
    const bool standardInput = name == "-";
    const std::string path = standardInput ? "standard input" : printable(name);
    // Windows refuses to open a directory at all (EACCES) where POSIX opens it
    // and fails the read; asking first gives one message on both.
    std::error_code ignored;
    if (!standardInput && std::filesystem::is_directory(name, ignored))
    {
        error = fmt::format("Cannot read {}: {}", path, std::strerror(EISDIR));
        return false;
    }
    std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr)
    {
        error = fmt::format("Cannot open {}: {}", path, std::strerror(errno));
        return false;
    }
    const auto close = [standardInput](std::FILE* opened)
    {
        if (!standardInput)
        {
            std::fclose(opened);
        }
    };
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
            close(file);
            error = fmt::format("Cannot read {}: larger than {} bytes", path, maxFileSize);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    close(file);
    if (failed)
    {
        error = fmt::format("Cannot read {}: {}", path, std::strerror(readErrno));
        return false;
    }
    return true;
}

// A message line says why the run stops: everything listed before it is
// handed to the stream first, and the line itself right after.
void writeMessage(text::TextSink& out, std::string_view text)
{
    out.flush();
    writeLine(out, text);
    out.flush();
}

// Someone at a terminal sees each line as it is made; any other reader gets
// the text a chunk at a time.
text::Flushing flushingFor(std::FILE* out)
{
    return isTerminal(out) ? text::Flushing::Lines : text::Flushing::Chunks;
}

// Every CF instruction of the walk is listed, a line or more in each section,
// so it counts against the file's budget as a clause slot does; a file of CF
// instructions alone would otherwise list without bound.
uint64_t listedCfCount(const latte::Program& program)
{
    uint64_t count = 0;
    latte::walkCf(program, [&count](uint64_t, const latte::Slot&) { ++count; });
    return count;
}

const char* stageName(latte::shadir::ShaderStage stage)
{
    return stage == latte::shadir::ShaderStage::Vertex ? "vertex" : "pixel";
}

// A gsh container, each shader block checked against both budgets before it
// is listed; with a shader number, that block alone, and the walk ends there.
bool listContainer(const uint8_t* data, uint64_t size, const ListOptions& options, text::TextSink& out)
{
    ShaderFileReader reader{data, size, 0};
    std::string error;
    uint64_t listedSlots = 0;
    bool refused = false;
    uint32_t shaderCount = 0;
    bool chosenListed = false;
    const bool whole = readShaderFile(
        reader,
        [&](const GshBlock& shader)
        {
            ++shaderCount;
            if (options.shader != 0 && shaderCount != options.shader)
            {
                return true;
            }
            const latte::shadir::ShaderStage stage = shader.header.type == uint32_t(BlockType::VertexShaderProgram)
                                                         ? latte::shadir::ShaderStage::Vertex
                                                         : latte::shadir::ShaderStage::Pixel;
            const latte::Program program(shader.data, shader.header.dataSize);
            const uint64_t clauseSlots = latte::clauseSlotCount(program);
            if (clauseSlots > options.blockClauseSlots)
            {
                writeMessage(out,
                             fmt::format("Shader block at offset {} is too large to list: {} clause slots, at most {}",
                                         shader.offset, clauseSlots, options.blockClauseSlots));
                refused = true;
                return false;
            }
            listedSlots += clauseSlots + listedCfCount(program);
            if (listedSlots > options.fileClauseSlots)
            {
                writeMessage(out, fmt::format("Shader file is too large to list: more than {} instruction slots",
                                              options.fileClauseSlots));
                refused = true;
                return false;
            }
            if (options.sections.words)
            {
                writeLine(out, fmt::format("Shader {}: {} shader, block type {} at offset {}, {} bytes of microcode at "
                                           "offset {}",
                                           shaderCount, stageName(stage), shader.header.type, shader.offset,
                                           shader.header.dataSize, shader.offset + blockHeaderSize));
            }
            printShaderSections(shader.data, shader.header.dataSize, out, options.sections, stage);
            chosenListed = options.shader != 0;
            // A stream that failed takes no more text: the walk ends there.
            return !out.failed() && !chosenListed;
        },
        error);
    if (chosenListed)
    {
        return !out.failed();
    }
    if (!whole && !refused && !out.failed())
    {
        writeMessage(out, error);
        return false;
    }
    if (whole && options.shader != 0)
    {
        writeMessage(out, fmt::format("No shader {}: the file holds {} shader block{}", options.shader, shaderCount,
                                      shaderCount == 1 ? "" : "s"));
        return false;
    }
    return whole;
}

// The exit status of a run whose output went to `out`: a failed write or flush
// fails the run whatever was listed, and is reported where it can still be seen.
int finish(text::TextSink& out, bool listed)
{
    if (!out.flush())
    {
        std::fprintf(stderr, "Cannot write the listing: %s\n", std::strerror(out.error()));
        return -1;
    }
    return listed ? 0 : -1;
}

// The words of one program, listed as the program of a shader block is. The
// kind of program changes nothing in its listing.
// A file of a few stray bytes, or a whole container given to --raw, would
// otherwise list as a program of nothing or of its header words.
bool checkRawProgram(const uint8_t* data, uint64_t size, text::TextSink& out)
{
    if (size < 8)
    {
        writeMessage(out, fmt::format("Raw program of {} bytes is shorter than one CF slot (8 bytes)", size));
        return false;
    }
    if (size % 4 != 0)
    {
        writeMessage(out, fmt::format("Raw program of {} bytes is not a whole number of 32-bit words", size));
        return false;
    }
    if (std::memcmp(data, "Gfx2", 4) == 0)
    {
        writeMessage(out, "Raw program begins with \"Gfx2\" and looks like a gsh container: list it without --raw");
        return false;
    }
    return true;
}

bool listRawProgram(const uint8_t* data, uint64_t size, const ListOptions& options, text::TextSink& out)
{
    if (!checkRawProgram(data, size, out))
    {
        return false;
    }
    const latte::Program program(data, size);
    const uint64_t clauseSlots = latte::clauseSlotCount(program);
    if (clauseSlots > options.blockClauseSlots)
    {
        writeMessage(out, fmt::format("Shader program is too large to list: {} clause slots, at most {}", clauseSlots,
                                      options.blockClauseSlots));
        return false;
    }
    if (clauseSlots + listedCfCount(program) > options.fileClauseSlots)
    {
        writeMessage(out, fmt::format("Shader file is too large to list: more than {} instruction slots",
                                      options.fileClauseSlots));
        return false;
    }
    if (options.shader > 1)
    {
        writeMessage(out, fmt::format("No shader {}: a raw program is one shader", options.shader));
        return false;
    }
    const latte::shadir::ShaderStage stage =
        options.input == InputKind::RawVertex ? latte::shadir::ShaderStage::Vertex : latte::shadir::ShaderStage::Pixel;
    if (options.sections.words)
    {
        writeLine(out,
                  fmt::format("Shader 1: {} shader, raw, {} bytes of microcode at offset 0", stageName(stage), size));
    }
    printShaderSections(data, size, out, options.sections, stage);
    return true;
}

bool list(const uint8_t* data, uint64_t size, const ListOptions& options, text::TextSink& out)
{
    switch (options.input)
    {
    case InputKind::Gsh:
        return listContainer(data, size, options, out);
    case InputKind::RawVertex:
    case InputKind::RawPixel:
        return listRawProgram(data, size, options, out);
    }
    return false;
}

// The sink gathers a chunk before each write, and the stream's own buffer
// would only split every chunk into two write calls: a stream written a chunk
// at a time goes unbuffered. Made before anything is written to the stream.
text::TextSink sinkFor(std::FILE* out)
{
    const text::Flushing flushing = flushingFor(out);
    if (flushing == text::Flushing::Chunks)
    {
        std::setvbuf(out, nullptr, _IONBF, 0);
    }
    return text::TextSink(out, flushing);
}

} // namespace

int listBytes(const uint8_t* data, uint64_t size, const ListOptions& options, std::FILE* out)
{
    text::TextSink sink = sinkFor(out);
    const bool listed = list(data, size, options, sink);
    return finish(sink, listed);
}

int runShaderLister(int argc, const char* const* argv, std::FILE* out)
{
    text::TextSink sink = sinkFor(out);
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    CommandLine line;
    std::string error;
    if (!parseCommandLine(arguments, line, error))
    {
        writeMessage(sink, error);
        return finish(sink, false);
    }
    if (line.help)
    {
        sink.append(helpText());
        return finish(sink, true);
    }
    if (line.version)
    {
        writeLine(sink, versionLine);
        return finish(sink, true);
    }
    if (line.path.empty())
    {
        writeMessage(sink, usageLine);
        return finish(sink, false);
    }
    std::vector<uint8_t> bytes;
    if (!readWholeFile(line.path, bytes, error))
    {
        writeMessage(sink, error);
        return finish(sink, false);
    }
    const bool listed = list(bytes.data(), bytes.size(), line.options, sink);
    return finish(sink, listed);
}

} // namespace shader_lister
