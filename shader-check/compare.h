// Compares the exports of the two sides lane by lane.
//
// Bit-exact, with these allowances:
// - a component whose value passes through EXP, LOG, SIN, COS, RSQ, RECIP or
//   a DOT (the generator marks them) may differ by 4 units in the last place
//   or by 2^-17 * max(|x|, 1): the driver's exp2, log2, sin and cos are
//   approximations, and results near zero are small in absolute terms;
// - a denormal on one side against a zero of the same sign on the other is
//   the driver keeping denormals where this GPU flushes them;
// - a NaN matches any NaN: neither side models the GPU's NaN bits.
// A lane that one side killed and the other did not differs; the exports of
// a lane that both killed are not compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shader_check
{

struct Comparison
{
    bool agree = true;
    std::string firstDifference; // the first lane that differs, and how many do
    std::string note;            // allowances that were used, when the sides agree
};

// `approxLanes` holds a bit per component of every export slot.
Comparison compareExports(const std::vector<uint32_t>& host, const std::vector<uint32_t>& gpu,
                          const std::vector<uint8_t>& approxLanes, bool pixel);

// Whether two single-precision values agree under the allowances above.
bool valuesAgree(uint32_t host, uint32_t gpu, bool approximate, bool* flushed = nullptr);

} // namespace shader_check
