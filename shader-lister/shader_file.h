// Reading the gsh shader container: the file header, then every block header
// and its data. The reader hands back the vertex and pixel shader blocks as
// views of the file's bytes and knows nothing of what they hold.
#pragma once

#include "shader-lister/gsh_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace shader_lister
{

// Walks a file held in memory; the bytes are not owned.
struct ShaderFileReader
{
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

// A vertex or pixel shader block: its header and its data, which points into
// the reader's bytes.
struct ShaderBlock
{
    uint64_t offset = 0; // of the block header in the file
    BlockHeader header;
    const uint8_t* data = nullptr; // header.dataSize bytes
};

// Walks the whole container and appends every shader block to `shaders`, in
// file order; blocks of other types are passed over. False on a wrong magic or
// a truncated file, with `error` set to a one-line message; `shaders` then holds
// the shader blocks that came before the fault.
bool readShaderFile(ShaderFileReader& reader, std::vector<ShaderBlock>& shaders, std::string& error);

} // namespace shader_lister
