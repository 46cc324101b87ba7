// The gsh shader container: a big-endian file header with the "Gfx2" magic,
// then "BLK{" blocks back to back, of which vertex and pixel shader programs
// are listed.
#pragma once

#include <cstdint>
#include <cstdio>

namespace shader_lister
{

inline constexpr uint32_t gshMagic = 0x47667832;   // "Gfx2"
inline constexpr uint32_t blockMagic = 0x424C4B7B; // "BLK{"
inline constexpr uint64_t fileHeaderSize = 32;
inline constexpr uint64_t blockHeaderSize = 32;
// Real shaders list a few thousand instructions; a block whose clauses cover
// more slots than this is refused rather than listed until memory runs out.
inline constexpr uint64_t maxClauseSlots = uint64_t(1) << 20;

enum class BlockType : uint32_t
{
    VertexShaderProgram = 5,
    PixelShaderProgram = 7,
};

struct BlockHeader
{
    uint32_t magic = 0;
    uint32_t headerSize = 0; // read, not used: the data always starts 32 bytes in
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t type = 0;
    uint32_t dataSize = 0;
    uint32_t id = 0;
    uint32_t index = 0;
};

// Walks a file held in memory; the bytes are not owned.
struct ShaderFileReader
{
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

// Walks the whole container, writing the sections of every shader block to
// `out`. False, after a one-line message, on a wrong magic, a truncated file or
// a shader block too large to list.
bool readShaderFile(ShaderFileReader& reader, std::FILE* out);

} // namespace shader_lister
