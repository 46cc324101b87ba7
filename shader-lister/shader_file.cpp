// The container walk: file magic, then every block header and its data.
#include "shader-lister/shader_file.h"

#include <fmt/format.h>

namespace shader_lister
{
namespace
{

// Compares before subtracting, so a position past the end gives 0 instead of an unsigned wrap to a
// huge count.
uint64_t remaining(const ShaderFileReader& reader)
{
    return reader.position < reader.size ? reader.size - reader.position : 0;
}

// The caller has checked that four bytes remain.
uint32_t readWord(ShaderFileReader& reader)
{
    // Assembled byte by byte, most significant first, so neither the host's byte order nor
    // alignment matters: 47 66 78 32 gives 0x47667832.
    const uint8_t* p = reader.data + reader.position;
    reader.position += 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool truncated(std::string& error, const char* what, uint64_t offset, uint64_t present, uint64_t needed)
{
    error = fmt::format("Truncated {} at offset {}: {} bytes, {} needed", what, offset, present, needed);
    return false;
}

} // namespace

bool readBlocks(ShaderFileReader& reader, const std::function<bool(const GshBlock&)>& visit, std::string& error)
{
    if (remaining(reader) < 4)
    {
        return truncated(error, "file header", reader.position, remaining(reader), 4);
    }
    const uint32_t magic = readWord(reader);
    if (magic != gshMagic)
    {
        // The message shows the magic in decimal: 0x47667833 prints as 1197897779.
        error = fmt::format("Unexpected gsh magic {}", magic);
        return false;
    }
    // The rest of the file header is not used, but a file cut short inside it
    // is no container.
    if (reader.size < fileHeaderSize)
    {
        return truncated(error, "file header", 0, reader.size, fileHeaderSize);
    }
    // Jumps to the first block by the fixed 32 bytes; the header's own size field is not
    // consulted.
    reader.position = fileHeaderSize;

    while (reader.position < reader.size)
    {
        const uint64_t blockStart = reader.position;
        if (remaining(reader) < 4)
        {
            return truncated(error, "block header", blockStart, remaining(reader), blockHeaderSize);
        }
        BlockHeader header;
        header.magic = readWord(reader);
        if (header.magic != blockMagic)
        {
            error = fmt::format("Unexpected block magic {}", header.magic);
            return false;
        }
        // The magic is already consumed, so 28 more bytes must follow; the message adds those 4
        // back to count from blockStart.
        if (remaining(reader) < blockHeaderSize - 4)
        {
            return truncated(error, "block header", blockStart, remaining(reader) + 4, blockHeaderSize);
        }
        // Steps back to the magic, because forEachWord visits all eight words beginning with it.
        reader.position = blockStart;
        forEachWord(header, [&reader](uint32_t& word) { word = readWord(reader); });

        // Keeps the advance below from passing the end. The offset reported is that of the data,
        // not of the block header.
        if (remaining(reader) < header.dataSize)
        {
            return truncated(error, "block data", reader.position, remaining(reader), header.dataSize);
        }
        const uint8_t* data = reader.data + reader.position;
        // Moves on before the visit, so a walk ended by `visit` leaves the reader just after that
        // block.
        reader.position += header.dataSize;
        if (!visit(GshBlock{blockStart, header, data}))
        {
            return false;
        }
    }
    return true;
}

bool readShaderFile(ShaderFileReader& reader, const std::function<bool(const GshBlock&)>& visit, std::string& error)
{
    // Returning true for other types keeps the walk going; false would end it.
    return readBlocks(
        reader, [&visit](const GshBlock& block) { return !isShaderBlock(block.header.type) || visit(block); }, error);
}

// A failed walk leaves the shader blocks found before the fault in `shaders`.
bool readShaderFile(ShaderFileReader& reader, std::vector<GshBlock>& shaders, std::string& error)
{
    return readShaderFile(
        reader,
        [&shaders](const GshBlock& shader)
        {
            shaders.push_back(shader);
            return true;
        },
        error);
}

} // namespace shader_lister
