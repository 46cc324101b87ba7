// What the body of the `shader` section reads and writes, found in one pass
// over the block tree before anything is written, so that the declarations
// ahead of the body name exactly that.
#pragma once

#include "latte/shadir/shader.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace latte::shadir
{

struct HlslUses
{
    static constexpr uint32_t registerCount = 128;
    std::bitset<registerCount> registers; // read or written
    std::bitset<registerCount> inputs;    // read before written
    bool relativeRegisters = false;
    bool constantFile = false;
    // The constant buffers the clauses lock, each with the lines its reads
    // reach (all of them for an indexed read).
    static constexpr uint32_t constantBufferLines = 4096;
    std::map<uint32_t, uint32_t> constantBuffers;
    bool previousVector = false;
    bool previousScalar = false;
    bool addressRegister = false;
    bool loopIndex = false;
    bool predicate = false;
    std::set<uint32_t> textures;
    std::set<uint32_t> vertexBuffers;
    std::set<uint32_t> samplers;
    std::set<uint32_t> comparisonSamplers;
    std::set<std::pair<uint32_t, uint32_t>> outputs; // (ExportType, array base)
};

// The uses of the body that the `shader` section's generator writes: the
// operands of every instruction that has a translator, in the order the walk
// meets them, every source of an ALU instruction read before its result is
// written.
HlslUses analyseUses(const Shader& shader);

} // namespace latte::shadir
