// The one storage buffer that both sides of the check read and write, in
// 16-byte lines (uint4): the constant buffers, a word that is always zero,
// the inputs of every lane and the exports of every lane.
#pragma once

#include <cstdint>

namespace shader_check
{

inline constexpr uint32_t lanes = 1024;
inline constexpr uint32_t lanesPerGroup = 64;
// Shader inputs: the IR's <4 x float> arguments, R0 up.
inline constexpr uint32_t inputVectors = 3;
inline constexpr uint32_t constantBuffers = 16;
inline constexpr uint32_t constantLines = 256;

// Export slots: color 0-7, position 0-3, param 0-31; then one line of flags
// (killed, loop bound hit, slots written 0-31, slots written 32-43).
inline constexpr uint32_t colorSlots = 8;
inline constexpr uint32_t positionSlots = 4;
inline constexpr uint32_t paramSlots = 32;
inline constexpr uint32_t exportSlots = colorSlots + positionSlots + paramSlots;
inline constexpr uint32_t laneLines = exportSlots + 1;

inline constexpr uint32_t zeroLine = constantBuffers * constantLines;
inline constexpr uint32_t inputLine = zeroLine + 1;
inline constexpr uint32_t outputLine = inputLine + lanes * inputVectors;
inline constexpr uint32_t bufferLines = outputLine + lanes * laneLines;

// How many loop iterations, all loops of a lane together, the GPU side may
// run before the harness ends them: far more than the corpus's loops take.
inline constexpr uint32_t loopBound = 4096;

// The slot of an export (type 0 pixel, 1 position, 2 param), or exportSlots
// when it has none.
inline uint32_t exportSlot(uint32_t type, uint32_t base)
{
    if (type == 0 && base < colorSlots)
    {
        return base;
    }
    if (type == 1 && base < positionSlots)
    {
        return colorSlots + base;
    }
    if (type == 2 && base < paramSlots)
    {
        return colorSlots + positionSlots + base;
    }
    return exportSlots;
}

} // namespace shader_check
