/*
 * Decides whether a host run and a GPU run of one shader gave the same exports. compareExports
 * steps through the lanes of both output buffers and settles the loop-bound flag, the kills and
 * the export masks before it hands pairs of components to valuesAgree. That one works on raw bits,
 * from exact equality through flushed denormals to the approximation's allowance. The buffers are
 * read through raw pointers, so both must reach to the last lane's flags.
 */
#include "shader-check/compare.h"

#include "shader-check/layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>

namespace shader_check
{
namespace
{

bool isNan(uint32_t bits)
{
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// A denormal becomes the zero of its sign.
uint32_t flushed(uint32_t bits)
{
    return (bits & 0x7F800000u) == 0 ? (bits & 0x80000000u) : bits;
}

// The distance in units in the last place of two finite values of one sign.
uint32_t ulps(uint32_t a, uint32_t b)
{
    // Maps sign and magnitude onto one rising line with both zeros at 0x80000000, so that a
    // subtraction counts representable steps: 0x3F800000 against 0x3F800001 gives 1.
    const auto ordered = [](uint32_t bits)
    {
        return (bits & 0x80000000u) != 0 ? int64_t{0x80000000} - int64_t(bits & 0x7FFFFFFFu)
                                         : int64_t{0x80000000} + int64_t(bits);
    };
    const int64_t d = ordered(a) - ordered(b);
    return static_cast<uint32_t>(std::min<int64_t>(d < 0 ? -d : d, 0xFFFFFFFF));
}

std::string slotName(uint32_t slot)
{
    if (slot < colorSlots)
    {
        return fmt::format("color{}", slot);
    }
    if (slot < colorSlots + positionSlots)
    {
        return fmt::format("position{}", slot - colorSlots);
    }
    return fmt::format("param{}", slot - colorSlots - positionSlots);
}

std::string valueText(uint32_t bits)
{
    return fmt::format("0x{:08X} ({})", bits, std::bit_cast<float>(bits));
}

} // namespace

bool valuesAgree(uint32_t host, uint32_t gpu, bool approximate, bool* wasFlushed)
{
    if (host == gpu || (isNan(host) && isNan(gpu)))
    {
        return true;
    }
    // The bits differ here, so a match means that at least one side was denormal: 0x00000001
    // against 0 agrees, +0 against -0 does not.
    if (flushed(host) == flushed(gpu))
    {
        if (wasFlushed != nullptr)
        {
            *wasFlushed = true;
        }
        return true;
    }
    if (!approximate)
    {
        return false;
    }
    const float h = std::bit_cast<float>(flushed(host));
    const float g = std::bit_cast<float>(flushed(gpu));
    // Without this, an infinite host value would make the tolerance below infinite too and match
    // any finite one. Equal infinities have already returned true.
    if (!std::isfinite(h) || !std::isfinite(g))
    {
        return false;
    }
    if (std::signbit(h) == std::signbit(g) && ulps(flushed(host), flushed(gpu)) <= 4)
    {
        return true;
    }
    // The tolerance is 2^-17 up to a host magnitude of 1 and grows with it beyond: at 8 it is
    // 2^-14. In double, the difference of two large floats cannot overflow.
    return std::fabs(double(h) - double(g)) <= std::ldexp(1.0, -17) * std::max(std::fabs(double(h)), 1.0);
}

Comparison compareExports(const std::vector<uint32_t>& host, const std::vector<uint32_t>& gpu,
                          const std::vector<uint8_t>& approxLanes, bool pixel)
{
    Comparison result;
    uint32_t differing = 0;
    uint32_t flushedLanes = 0;
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        const size_t at = size_t{4} * (outputLine + lane * laneLines);
        const uint32_t* h = host.data() + at;
        const uint32_t* g = gpu.data() + at;
        // The line after the export slots holds the flags: word 0 is the kill, word 1 the overrun
        // loop bound, words 2 and 3 the low and high halves of the export mask.
        const uint32_t* hostFlags = h + size_t{4} * exportSlots;
        const uint32_t* gpuFlags = g + size_t{4} * exportSlots;
        std::string difference;
        bool laneFlushed = false;
        if (gpuFlags[1] != 0)
        {
            difference = fmt::format("lane {}: the GPU side ran past the loop bound ({} iterations)", lane, loopBound);
        }
        else if (pixel && hostFlags[0] != gpuFlags[0])
        {
            difference = fmt::format("lane {}: killed on the {} side only", lane, hostFlags[0] != 0 ? "host" : "GPU");
        }
        else if (pixel && hostFlags[0] != 0)
        {
            continue;
        }
        else if (hostFlags[2] != gpuFlags[2] || hostFlags[3] != gpuFlags[3])
        {
            const uint64_t hm = hostFlags[2] | (uint64_t{hostFlags[3]} << 32);
            const uint64_t gm = gpuFlags[2] | (uint64_t{gpuFlags[3]} << 32);
            // The masks differ, so the xor is not zero and its lowest set bit names the slot: host
            // 0b011 and GPU 0b001 give slot 1, on the host side only.
            const uint32_t slot = static_cast<uint32_t>(std::countr_zero(hm ^ gm));
            difference = fmt::format("lane {}: {} is exported by the {} side only", lane, slotName(slot),
                                     ((hm >> slot) & 1) != 0 ? "host" : "GPU");
        }
        else
        {
            const uint64_t mask = hostFlags[2] | (uint64_t{hostFlags[3]} << 32);
            for (uint32_t slot = 0; slot < exportSlots && difference.empty(); ++slot)
            {
                if (((mask >> slot) & 1) == 0)
                {
                    continue;
                }
                for (uint32_t c = 0; c < 4; ++c)
                {
                    const bool approximate = ((approxLanes[slot] >> c) & 1) != 0;
                    const uint32_t hv = h[4 * slot + c];
                    const uint32_t gv = g[4 * slot + c];
                    if (!valuesAgree(hv, gv, approximate, &laneFlushed))
                    {
                        difference = fmt::format("lane {}: {}.{} host {} GPU {}{}", lane, slotName(slot), "xyzw"[c],
                                                 valueText(hv), valueText(gv),
                                                 approximate ? " (beyond the approximation's allowance)" : "");
                        // Leaves only the component loop; the slot loop then ends because
                        // difference is no longer empty.
                        break;
                    }
                }
            }
        }
        if (!difference.empty())
        {
            // Later differing lanes are only counted, for the total appended after the loop.
            if (differing++ == 0)
            {
                result.firstDifference = difference;
            }
        }
        else if (laneFlushed)
        {
            ++flushedLanes;
        }
    }
    if (differing != 0)
    {
        result.agree = false;
        result.firstDifference += fmt::format("; {} of {} lanes differ", differing, lanes);
    }
    else if (flushedLanes != 0)
    {
        result.note = fmt::format("{} lanes agree once denormals are flushed", flushedLanes);
    }
    return result;
}

} // namespace shader_check
