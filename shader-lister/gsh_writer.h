// Writes gsh containers: for the fixture packer, the tests and the benchmark.
#pragma once

#include "shader-lister/gsh_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shader_lister
{

struct GshWriter
{
    std::vector<uint8_t> bytes;

    void fileHeader(const FileHeader& header = {});

    // A block header as given, dataSize included, without data.
    void blockHeader(const BlockHeader& header);

    // A block header, its dataSize set from `size`, then the data unchanged.
    void block(BlockHeader header, const uint8_t* data, size_t size);
    void block(const BlockHeader& header, const std::vector<uint8_t>& data) { block(header, data.data(), data.size()); }
};

} // namespace shader_lister
