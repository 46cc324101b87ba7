// The gsh shader container, stated once for its reader and its writer: a
// 32-byte big-endian file header with the "Gfx2" magic, then blocks back to
// back, each a 32-byte big-endian header with the "BLK{" magic and its data.
#pragma once

#include <cstdint>

namespace shader_lister
{

inline constexpr uint32_t gshMagic = 0x47667832;   // "Gfx2"
inline constexpr uint32_t blockMagic = 0x424C4B7B; // "BLK{"
inline constexpr uint64_t fileHeaderSize = 32;
inline constexpr uint64_t blockHeaderSize = 32;

enum class BlockType : uint32_t
{
    VertexShaderProgram = 5,
    PixelShaderProgram = 7,
};

// The blocks that hold a shader program; every other type is passed over.
constexpr bool isShaderBlock(uint32_t type)
{
    return type == uint32_t(BlockType::VertexShaderProgram) || type == uint32_t(BlockType::PixelShaderProgram);
}

// The file header's eight words in file order. Only the magic is read; the
// defaults are what the tools here write.
struct FileHeader
{
    uint32_t magic = gshMagic;
    uint32_t headerSize = 32;
    uint32_t majorVersion = 7;
    uint32_t minorVersion = 1;
    uint32_t gpuVersion = 2;
    uint32_t alignMode = 1;
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
};

// A block header's eight words in file order.
struct BlockHeader
{
    uint32_t magic = blockMagic;
    uint32_t headerSize = 32; // read, not used: the data always starts 32 bytes in
    uint32_t majorVersion = 1;
    uint32_t minorVersion = 0;
    uint32_t type = 0;
    uint32_t dataSize = 0;
    uint32_t id = 0;
    uint32_t index = 0;
};

// The words of a header in file order, so that the reader and the writer
// cannot disagree on it.
template <typename Header, typename Visit>
void forEachWord(Header& header, Visit&& visit)
{
    visit(header.magic);
    visit(header.headerSize);
    visit(header.majorVersion);
    visit(header.minorVersion);
    if constexpr (requires { header.gpuVersion; })
    {
        visit(header.gpuVersion);
        visit(header.alignMode);
        visit(header.reserved0);
        visit(header.reserved1);
    }
    else
    {
        visit(header.type);
        visit(header.dataSize);
        visit(header.id);
        visit(header.index);
    }
}

} // namespace shader_lister
