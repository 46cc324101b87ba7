// The container walk: file magic, then every block header and its data.
#include "shader-lister/shader_file.h"

#include "shader-lister/shader_sections.h"

#include "latte/walk.h"

#include <fmt/format.h>

#include <vector>

namespace shader_lister
{
namespace
{

uint64_t remaining(const ShaderFileReader& reader)
{
    return reader.position < reader.size ? reader.size - reader.position : 0;
}

// The caller has checked that four bytes remain.
uint32_t readWord(ShaderFileReader& reader)
{
    const uint8_t* p = reader.data + reader.position;
    reader.position += 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool truncated(std::FILE* out, const char* what, uint64_t offset, uint64_t present, uint64_t needed)
{
    writeLine(out, fmt::format("Truncated {} at offset {}: {} bytes, {} needed", what, offset, present, needed));
    return false;
}

} // namespace

bool readShaderFile(ShaderFileReader& reader, std::FILE* out)
{
    if (remaining(reader) < 4)
    {
        return truncated(out, "file header", reader.position, remaining(reader), 4);
    }
    const uint32_t magic = readWord(reader);
    if (magic != gshMagic)
    {
        writeLine(out, fmt::format("Unexpected gsh magic {}", magic));
        return false;
    }
    // The rest of the file header is not used.
    reader.position = fileHeaderSize;

    while (reader.position < reader.size)
    {
        const uint64_t blockStart = reader.position;
        if (remaining(reader) < 4)
        {
            return truncated(out, "block header", blockStart, remaining(reader), blockHeaderSize);
        }
        BlockHeader header;
        header.magic = readWord(reader);
        if (header.magic != blockMagic)
        {
            writeLine(out, fmt::format("Unexpected block magic {}", header.magic));
            return false;
        }
        if (remaining(reader) < blockHeaderSize - 4)
        {
            return truncated(out, "block header", blockStart, remaining(reader) + 4, blockHeaderSize);
        }
        header.headerSize = readWord(reader);
        header.majorVersion = readWord(reader);
        header.minorVersion = readWord(reader);
        header.type = readWord(reader);
        header.dataSize = readWord(reader);
        header.id = readWord(reader);
        header.index = readWord(reader);

        if (remaining(reader) < header.dataSize)
        {
            return truncated(out, "block data", reader.position, remaining(reader), header.dataSize);
        }
        const uint8_t* begin = reader.data + reader.position;
        reader.position += header.dataSize;
        // Other block types are passed over without output.
        if (header.type == uint32_t(BlockType::VertexShaderProgram) ||
            header.type == uint32_t(BlockType::PixelShaderProgram))
        {
            const uint64_t clauseSlots = latte::clauseSlotCount(latte::Program(begin, header.dataSize));
            if (clauseSlots > maxClauseSlots)
            {
                writeLine(out,
                          fmt::format("Shader block at offset {} is too large to list: {} clause slots, at most {}",
                                      blockStart, clauseSlots, maxClauseSlots));
                return false;
            }
            const std::vector<uint8_t> program(begin, begin + header.dataSize);
            printShaderSections(program, out);
        }
    }
    return true;
}

} // namespace shader_lister
