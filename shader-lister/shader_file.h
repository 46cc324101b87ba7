// Reading the gsh shader container: the file header, then every block header
// and its data. The reader hands back the blocks as views of the file's bytes
// and knows nothing of what they hold.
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

// A block of the container: its header and its data, which points into the
// reader's bytes.
struct GshBlock
{
    uint64_t offset = 0; // of the block header in the file
    BlockHeader header;
    const uint8_t* data = nullptr; // header.dataSize bytes
};

// Walks the whole container and hands every block, whatever its type, to
// `visit` as it is reached, in file order. False on a wrong magic or a
// truncated file, with `error` set to a one-line message, after the blocks
// that came before the fault; false with `error` left alone when `visit`
// returns false, which ends the walk.
bool readBlocks(ShaderFileReader& reader, const std::function<bool(const GshBlock&)>& visit, std::string& error);

// The same walk over the vertex and pixel shader blocks only; blocks of
// other types are passed over.
bool readShaderFile(ShaderFileReader& reader, const std::function<bool(const GshBlock&)>& visit, std::string& error);

// The same walk, appending every shader block to `shaders`.
bool readShaderFile(ShaderFileReader& reader, std::vector<GshBlock>& shaders, std::string& error);

} // namespace shader_lister
