// The textures of the check are known functions of the texel address, and
// both sides compute them: the host here, the GPU side with the HLSL of
// hlslKnownFunctions (hlsl_wrap.cpp), which must stay the same computation.
// Every step is exact in single precision, so the two agree to the bit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace shader_check
{

// Textures are 16 x 16 texels, addressed with wrap-around; a normalised
// coordinate is scaled to texels, an unnormalised one is a texel number;
// the fetch's offset is added to the texel number.
inline uint32_t texelCoordinate(float u, bool normalised, int32_t offset)
{
    constexpr float limit = 1048576.0f;
    float s = normalised ? u * 16.0f : u;
    s = (s >= -limit && s <= limit) ? s : 0.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(std::floor(s)) + offset) & 15u;
}

// A hash of the texture, the sampler and the texel, spread to four values
// k / 64 - 2 with k in 0..255.
inline std::array<float, 4> texel(uint32_t texture, uint32_t sampler, uint32_t i, uint32_t j)
{
    uint32_t h = (texture * 0x9E3779B1u) ^ (sampler * 0x85EBCA77u) ^ (i * 0xC2B2AE3Du) ^ (j * 0x27D4EB2Fu);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    std::array<float, 4> value{};
    for (uint32_t c = 0; c < 4; ++c)
    {
        value[c] = static_cast<float>((h >> (8 * c)) & 255u) / 64.0f - 2.0f;
    }
    return value;
}

// A comparison fetch compares its reference with the texel's first value:
// 1 where the reference is at most that value, else 0.
inline float compareTexel(const std::array<float, 4>& value, float reference)
{
    return reference <= value[0] ? 1.0f : 0.0f;
}

} // namespace shader_check
