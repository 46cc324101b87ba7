// Reading the gsh shader container: the file header, then every block header
// and its data. The reader hands back the vertex and pixel shader blocks as
// views of the file's bytes and knows nothing of what they hold.
#pragma once

#include "shader-lister/gsh_format.h"

#include <cstdint>
#include <functional>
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

// Walks the whole container and hands every shader block to `visit` as it is
// reached, in file order; blocks of other types are passed over. False on a
// wrong magic or a truncated file, with `error` set to a one-line message,
// after the shader blocks that came before the fault; false with `error` left
// alone when `visit` returns false, which ends the walk.
bool readShaderFile(ShaderFileReader& reader, const std::function<bool(const ShaderBlock&)>& visit, std::string& error);

// The same walk, appending every shader block to `shaders`.
bool readShaderFile(ShaderFileReader& reader, std::vector<ShaderBlock>& shaders, std::string& error);

} // namespace shader_lister
