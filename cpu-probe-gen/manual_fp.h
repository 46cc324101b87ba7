// What the 750CL manual defines for a floating-point case, computed with the
// host's exactly rounded IEEE arithmetic: the result and the FPSCR bits that
// the instruction sets, for the cases whose every bit the manual fixes.
#pragma once

#include "common/case_file.h"

#include <cstdint>
#include <optional>

struct ManualAnswer
{
    // The register the word writes (index into fpr), or -1 for a compare.
    int target = -1;
    uint64_t result = 0;
    uint64_t resultMask = ~uint64_t{0}; // the bits of the result it defines (fctiw: the low word)
    uint32_t fpscr = 0;                 // FPSCR after the case
    uint32_t fpscrMask = 0;             // the bits of it that the manual fixes for this case
    uint32_t cr = 0;                    // CR after the case
    uint32_t crMask = 0;
};

// The manual's answer to the case, or none where the host cannot compute it:
// rows other than the double-precision arithmetic, multiply-add, frsp,
// fctiw, fctiwz, fres's special operands and the compares, and cases that
// start with an enable bit or NI set.
std::optional<ManualAnswer> manualAnswer(const cpuprobe::TestCase& test);
